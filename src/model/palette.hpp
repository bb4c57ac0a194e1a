#pragma once

#include <array>
#include <cstdint>

#include "model/attribute.hpp"

namespace quorvane {

struct PaletteEntry {
  std::uint32_t colour;     // display colour: red in the low byte, then green, then blue
  std::uint32_t attribute;  // the Attribute a cell painted with this row gets (low byte only)
};

inline constexpr int kPaletteSize = 72;

// The 72 ink/paper/bright combinations with ink >= paper and no flash. The row
// order is the swatch order and the meaning of a .53c byte, so it never changes.
extern const std::array<PaletteEntry, kPaletteSize> Palette;

constexpr std::uint8_t RedOf(std::uint32_t colour) { return colour & 0xFF; }
constexpr std::uint8_t GreenOf(std::uint32_t colour) { return (colour >> 8) & 0xFF; }
constexpr std::uint8_t BlueOf(std::uint32_t colour) { return (colour >> 16) & 0xFF; }

// The palette row that carries this attribute, or -1 when none does (ink <
// paper, or flash set). Attributes are unique, so there is at most one.
int PaletteIndexOfAttribute(Attribute attribute);

}  // namespace quorvane
