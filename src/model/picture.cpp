/*
 * Painting writes a cell's palette index and its attribute together from the current pen, so the
 * two arrays stay in step. Snapshots copy both live blocks into the tail of their own arrays, and
 * restoring copies them back without using up the snapshot, so one snapshot can serve repeated
 * paint-and-restore rounds.
 */
#include "model/picture.hpp"

#include <algorithm>
#include <cstring>

namespace quorvane {

void Picture::InitPicture() {
  // Zeros already agree across both arrays, because palette row 0 has attribute 0.
  ScreenImage.fill(0);
  IndexGrid.fill(0);
  // 24 runs of 256 bytes, 0x55 and 0xAA alternating: in the interleaved layout
  // run k is pixel line k mod 8 of every cell, so ink and paper alternate in
  // both directions.
  std::uint8_t value = 0x55;
  for (std::size_t k = 0; k < 24; ++k) {
    std::memset(ScreenImage.data() + 256 * k, value, 256);
    value = static_cast<std::uint8_t>(255 - value);
  }
}

void Picture::SetCurrentColour(int index) {
  if (index >= 0 && index < kPaletteSize) current_colour_ = index;
}

void Picture::SetCell(std::int32_t column, std::int32_t row) {
  if (column < 0 || column >= kColumns || row < 0 || row >= kRows) return;
  // Column 5, row 2 gives n = 69, so its attribute is byte 6144 + 69 = 6213.
  const int n = kColumns * row + column;
  IndexGrid[n] = static_cast<std::uint8_t>(current_colour_);
  ScreenImage[kAttributeOffset + n] = static_cast<std::uint8_t>(Palette[current_colour_].attribute);
}

void Picture::NewPicture() {
  std::fill_n(ScreenImage.begin() + kAttributeOffset, kCellCount,
              static_cast<std::uint8_t>(Palette[current_colour_].attribute));
  std::fill_n(IndexGrid.begin(), kCellCount, static_cast<std::uint8_t>(current_colour_));
}

void Picture::TakeSnapshot() {
  // The blocks meet at 6912 without overlapping, as memcpy requires.
  std::memcpy(ScreenImage.data() + kAttributeSnapshotOffset, ScreenImage.data() + kAttributeOffset,
              kCellCount);
  std::memcpy(IndexGrid.data() + kIndexSnapshotOffset, IndexGrid.data(), kCellCount);
}

// Before the first TakeSnapshot this turns every cell to palette row 0, since the snapshots start
// zeroed.
void Picture::RestoreSnapshot() {
  std::memcpy(ScreenImage.data() + kAttributeOffset, ScreenImage.data() + kAttributeSnapshotOffset,
              kCellCount);
  std::memcpy(IndexGrid.data(), IndexGrid.data() + kIndexSnapshotOffset, kCellCount);
}

}  // namespace quorvane
