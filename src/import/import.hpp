#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string>

#include "import/decode.hpp"
#include "model/picture.hpp"

namespace quorvane {

enum class Fit {
  Stretch,  // the whole image onto the whole screen
  Fit,      // keep the aspect ratio; the rest is the pad row
  Fill,     // keep the aspect ratio; crop the middle
};
enum class Dither {
  None,
  FloydSteinberg,
  Atkinson,
  Ordered,  // 4 x 4 Bayer threshold between the two rows that bracket the colour
};
enum class Match {
  Flat,  // the rows' display colours, as the "53c" view shows them
  Zx,    // what the checkerboard of ink and paper mixes to on a Spectrum
  Auto,  // chosen by the caller from the output; the matcher takes it as Flat
};

// The palette rows the matcher may choose.
using RowSet = std::bitset<kPaletteSize>;
inline RowSet AllRows() { return RowSet().set(); }

// Cells of a picture that are padding, not image.
using CellMask = std::array<bool, kCellCount>;

// Tone controls, applied to the cells' linear light before matching. The
// defaults change nothing.
struct Tone {
  double brightness = 0;  // percent, -100..100: light scaled by 1 + P/100
  double contrast =
      0;  // percent, -100..100: slope tan((P + 100) * 45 / 100 degrees) about mid grey
  double saturation = 100;  // percent: distance from the cell's grey scaled by P/100
  double gamma = 1;         // light raised to 1/G (above 1 lightens)
  bool IsIdentity() const {
    return brightness == 0 && contrast == 0 && saturation == 100 && gamma == 1;
  }
};

struct MatchOptions {
  Match match = Match::Flat;
  Dither dither = Dither::None;
  RowSet rows = AllRows();  // at least one
  int pad = 0;              // the row padding cells get
};

struct ImportOptions {
  Fit fit = Fit::Fit;
  Dither dither = Dither::None;
  Match match = Match::Flat;
  Tone tone;
  RowSet rows = AllRows();
  int pad = 0;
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

// CIE 2000 colour difference between two linear-light sRGB colours (CIELAB,
// D65), each clamped to 0-1 first.
double Ciede2000(const LinearRgb& p, const LinearRgb& q);

void ApplyTone(const Tone& tone, CellColours& cells);

// Picks a palette row per cell: the nearest by CIEDE2000 (the lowest index
// among rows of equal colour), or dithered over the cells. Padding cells get
// the pad row and neither give nor take dithering error.
Picture MatchCells(const CellColours& cells, const MatchOptions& options,
                   const CellMask& padding = {});
inline Picture MatchCells(const CellColours& cells, Match match, Dither dither) {
  return MatchCells(cells, MatchOptions{match, dither});
}

// The whole import: decode, resample, tone, match.
bool ImportImage(std::span<const std::uint8_t> bytes, const ImportOptions& options,
                 Picture& picture, std::string& error);

}  // namespace quorvane
