#include "files/tzx.hpp"

#include "files/tap_blocks.hpp"

namespace quorvane {

namespace {
constexpr std::uint8_t kTzxHeader[] = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
constexpr std::uint8_t kStandardSpeedData = 0x10;
constexpr unsigned kPauseMs = 1000;

void PutWord(std::vector<std::uint8_t>& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
}  // namespace

std::vector<std::uint8_t> EncodeTzx(std::span<const std::uint8_t> tap) {
  std::vector<std::uint8_t> out(std::begin(kTzxHeader), std::end(kTzxHeader));
  out.reserve(tap.size() + out.size() + 3 * tap.size() / 2);
  for (const auto block : TapBlocks(tap)) {
    out.push_back(kStandardSpeedData);
    PutWord(out, kPauseMs);
    PutWord(out, block.size());
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

}  // namespace quorvane
