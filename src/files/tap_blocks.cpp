#include "files/tap_blocks.hpp"

namespace quorvane {

bool TapBlockReader::Next(std::span<const std::uint8_t>& block) {
  if (tap_.size() - at_ < 2) return false;
  const std::size_t length = tap_[at_] | (tap_[at_ + 1] << 8);
  if (length > tap_.size() - at_ - 2) {
    at_ = tap_.size();
    return false;
  }
  block = tap_.subspan(at_ + 2, length);
  at_ += 2 + length;
  return true;
}

std::vector<std::span<const std::uint8_t>> TapBlocks(std::span<const std::uint8_t> tap) {
  std::vector<std::span<const std::uint8_t>> blocks;
  TapBlockReader reader(tap);
  for (std::span<const std::uint8_t> block; reader.Next(block);) blocks.push_back(block);
  return blocks;
}

}  // namespace quorvane
