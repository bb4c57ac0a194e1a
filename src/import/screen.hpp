#pragma once

#include <cstdint>
#include <span>

#include "import/import.hpp"
#include "model/picture.hpp"

namespace quorvane {

// What each cell of a Spectrum screen shows: its ink and paper colours (as the
// "ZX" view draws them, flash ignored) mixed in linear light by how many of
// its 64 pixels the bitmap sets to each.
void ScreenCellColours(std::span<const std::uint8_t, kScreenFileSize> screen, CellColours& cells);

// A screen drawn in its own bitmap, converted by what it shows: those cell
// colours matched as an image's cells are, with the options' levels, tone,
// rows, matching and dither.
Picture ImportScreen(std::span<const std::uint8_t, kScreenFileSize> screen,
                     const ImportOptions& options);

}  // namespace quorvane
