#include "files/tap_blocks.hpp"

namespace quorvane {

std::vector<std::span<const std::uint8_t>> TapBlocks(std::span<const std::uint8_t> tap) {
  std::vector<std::span<const std::uint8_t>> blocks;
  std::size_t at = 0;
  while (tap.size() - at >= 2) {
    const std::size_t length = tap[at] | (tap[at + 1] << 8);
    at += 2;
    if (length > tap.size() - at) break;
    blocks.push_back(tap.subspan(at, length));
    at += length;
  }
  return blocks;
}

}  // namespace quorvane
