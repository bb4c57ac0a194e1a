#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "model/cell.hpp"
#include "model/palette.hpp"

namespace quorvane {

// ScreenImage layout: a full Spectrum screen followed by an attribute snapshot.
inline constexpr std::size_t kBitmapSize = 6144;
inline constexpr std::size_t kAttributeOffset = 6144;
inline constexpr std::size_t kScreenFileSize = 6912;  // bitmap + attributes
inline constexpr std::size_t kAttributeSnapshotOffset = 6912;
inline constexpr std::size_t kScreenImageSize = 7680;
// IndexGrid layout: 768 palette indices, then their snapshot.
inline constexpr std::size_t kIndexSnapshotOffset = 768;
inline constexpr std::size_t kIndexGridSize = 1536;

// Offset in the display file of the first byte of pixel line y (0-191): the
// Spectrum interleaves thirds, character rows and pixel lines.
constexpr std::size_t BitmapLineOffset(int y) {
  return static_cast<std::size_t>(((y & 0xC0) << 5) | ((y & 0x07) << 8) | ((y & 0x38) << 2));
}

// Anything a shape can be painted on, one cell at a time.
class CellTarget {
 public:
  virtual void SetCell(std::int32_t column, std::int32_t row) = 0;

 protected:
  ~CellTarget() = default;
};

// The document: a Spectrum screen whose bitmap is a fixed one-pixel
// checkerboard, and the palette index each cell was painted with. The two
// halves always agree: attribute n is the attribute of Palette[IndexGrid[n]],
// except for cells loaded from an .atr file whose attribute has no palette row.
//
// The pen colour lives here because every painting operation uses it and none
// takes a colour argument.
class Picture final : public CellTarget {
 public:
  Picture() { InitPicture(); }

  // Zero-fills both buffers and writes the checkerboard.
  void InitPicture();

  int CurrentColour() const { return current_colour_; }
  // Values outside 0-71 are ignored: the colour must always name a palette row.
  void SetCurrentColour(int index);

  // Paints one cell with the CurrentColour; cells off the grid are ignored,
  // which is how shapes get clipped.
  void SetCell(std::int32_t column, std::int32_t row) override;
  // Paints every cell with the CurrentColour; the snapshots stay as they are.
  void NewPicture();

  // One snapshot level around a preview: attributes and indices only.
  void TakeSnapshot();
  void RestoreSnapshot();

  std::uint8_t IndexAt(int cell_number) const { return IndexGrid[cell_number]; }
  Attribute AttributeAt(int cell_number) const {
    return ScreenImage[kAttributeOffset + cell_number];
  }

  std::array<std::uint8_t, kScreenImageSize> ScreenImage{};
  std::array<std::uint8_t, kIndexGridSize> IndexGrid{};

 private:
  int current_colour_ = 0;
};

}  // namespace quorvane
