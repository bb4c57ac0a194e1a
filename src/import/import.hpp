#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "import/decode.hpp"
#include "model/picture.hpp"

namespace quorvane {

enum class Fit {
  Stretch,  // the whole image onto the whole screen
  Fit,      // keep the aspect ratio; the rest is palette row 0's colour
  Fill,     // keep the aspect ratio; crop the middle
};
enum class Dither { None, FloydSteinberg };
enum class Match {
  Flat,  // the rows' display colours, as the "53c" view shows them
  Zx,    // what the checkerboard of ink and paper mixes to on a Spectrum
};

struct ImportOptions {
  Fit fit = Fit::Fit;
  Dither dither = Dither::None;
  Match match = Match::Flat;
};

// A linear-light colour, 0-1 per channel.
struct LinearRgb {
  double r = 0, g = 0, b = 0;
};

// Each cell's colour: the area-weighted average of the pixels it covers,
// taken in linear light, alpha composited over black. Row-major, 32 to a row.
using CellColours = std::array<LinearRgb, kCellCount>;
void ResampleToCells(const DecodedImage& image, Fit fit, CellColours& cells);

// The colour a palette row is matched by.
LinearRgb TargetColour(int row, Match match);

// Picks a palette row per cell: the nearest in OKLab (the lowest index among
// rows of equal colour), or with Floyd-Steinberg error diffusion over the
// cells in a serpentine scan.
Picture MatchCells(const CellColours& cells, Match match, Dither dither);

// The whole import: decode, resample, match.
bool ImportImage(std::span<const std::uint8_t> bytes, const ImportOptions& options,
                 Picture& picture, std::string& error);

}  // namespace quorvane
