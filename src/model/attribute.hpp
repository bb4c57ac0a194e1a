#pragma once

#include <cstdint>

namespace quorvane {

// A ZX attribute byte: ink in bits 0-2, paper in bits 3-5, bright in bit 6,
// flash in bit 7. Colour numbers carry blue in bit 0, red in bit 1, green in bit 2.
using Attribute = std::uint8_t;

constexpr int InkOf(Attribute a) { return a & 7; }
constexpr int PaperOf(Attribute a) { return (a >> 3) & 7; }
constexpr bool BrightOf(Attribute a) { return (a & 0x40) != 0; }
constexpr bool FlashOf(Attribute a) { return (a & 0x80) != 0; }

}  // namespace quorvane
