#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quorvane {

// The blocks of a .tap image one at a time, each without its 2-byte length:
// flag, payload and checksum. Walking stops at a block whose length runs
// past the end of the image, so a truncated file yields its whole blocks only.
class TapBlockReader {
 public:
  explicit TapBlockReader(std::span<const std::uint8_t> tap) : tap_(tap) {}
  // False at the end.
  bool Next(std::span<const std::uint8_t>& block);

 private:
  std::span<const std::uint8_t> tap_;
  std::size_t at_ = 0;
};

// All of them at once.
std::vector<std::span<const std::uint8_t>> TapBlocks(std::span<const std::uint8_t> tap);

}  // namespace quorvane
