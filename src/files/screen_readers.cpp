#include "files/screen_readers.hpp"

#include <cstring>

#include "files/tap_blocks.hpp"

namespace quorvane {

namespace {

constexpr std::size_t kTapeHeaderLength = 19;  // flag, 17 header bytes, checksum
constexpr std::uint8_t kHeaderFlag = 0x00, kDataFlag = 0xFF, kBytesType = 3;
// Where the Spectrum's screen memory starts, and its attribute area.
constexpr int kScreenAddress = 16384, kAttributeAddress = kScreenAddress + int(kAttributeOffset);

int Le16(const std::uint8_t* at) { return at[0] | (at[1] << 8); }

// Flag, contents and checksum XOR to zero in a sound block.
bool ChecksumRight(std::span<const std::uint8_t> block) {
  std::uint8_t x = 0;
  for (std::uint8_t b : block) x ^= b;
  return x == 0;
}

}  // namespace

bool LoadScr(std::span<const std::uint8_t, kScreenFileSize> screen, Picture& picture) {
  LoadAtr(screen.subspan<kAttributeOffset, kPictureFileSize>(), picture);
  return HasCheckerboard(screen);
}

bool HasCheckerboard(std::span<const std::uint8_t, kScreenFileSize> screen) {
  static const Picture fresh;
  return std::memcmp(screen.data(), fresh.ScreenImage.data(), kBitmapSize) == 0;
}

std::span<const std::uint8_t> FindTapePicture(std::span<const std::uint8_t> tape,
                                              std::string& error) {
  // A data block right after a bytes header announcing one of the two
  // pictures. Block by block: a tape may hold millions of empty ones.
  TapBlockReader reader(tape);
  std::span<const std::uint8_t> header, block;  // no header before the first
  for (; reader.Next(block); header = block) {
    if (header.size() != kTapeHeaderLength || header[0] != kHeaderFlag || header[1] != kBytesType ||
        block.empty() || block[0] != kDataFlag)
      continue;
    const std::size_t size = Le16(&header[12]);
    const int start = Le16(&header[14]);
    const bool attributes = size == kCellCount && start == kAttributeAddress;
    const bool screen = size == kScreenFileSize && start == kScreenAddress;
    if (!attributes && !screen) continue;
    if (!ChecksumRight(header)) {
      error = "tape header fails its checksum";
      return {};
    }
    if (block.size() != size + 2 || !ChecksumRight(block)) {
      error = block.size() != size + 2 ? "tape data block is not the size its header gives"
                                       : "tape data block fails its checksum";
      return {};
    }
    return block.subspan(1, size);
  }
  error = "no 768-byte block loading at 22528 nor 6912-byte block at 16384 on the tape";
  return {};
}

}  // namespace quorvane
