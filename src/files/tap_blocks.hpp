#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quorvane {

// The blocks of a .tap image, each without its 2-byte length: flag, payload
// and checksum. Walking stops at a block whose length runs past the end of
// the image, so a truncated file yields its whole blocks only.
std::vector<std::span<const std::uint8_t>> TapBlocks(std::span<const std::uint8_t> tap);

}  // namespace quorvane
