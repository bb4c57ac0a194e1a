#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quorvane {

// A TZX 1.20 image of a .tap image: the "ZXTape!" header, then one standard
// speed data block (ID 0x10) per tape block, each followed by a 1000 ms pause.
// A block whose length runs past the end of the tap (a truncated file) and
// everything after it are left out: the result holds the whole blocks only.
std::vector<std::uint8_t> EncodeTzx(std::span<const std::uint8_t> tap);

}  // namespace quorvane
