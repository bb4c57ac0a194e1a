#pragma once

#include <array>
#include <cstdint>

#include "model/picture.hpp"

namespace quorvane {

// Program header "chunky" and the loader program: tape blocks 1 and 2.
extern const std::array<std::uint8_t, 151> TapeLoader;
// Bytes header "screen", 768 bytes at 22528: tape block 3.
extern const std::array<std::uint8_t, 21> TapeCodeHeader;

inline constexpr std::size_t kTapeFileSize = 944;

// A .tap image that a Spectrum loads and shows: the fixed loader, then the
// 768 attribute bytes as a data block.
std::array<std::uint8_t, kTapeFileSize> EncodeTape(const Picture& picture);

}  // namespace quorvane
