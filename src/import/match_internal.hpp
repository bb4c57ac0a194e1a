#pragma once

// Shared by the matchers: the rows' colours in each space, the rows one
// match may pick, and the nearest of them.

#include <array>
#include <vector>

#include "import/colour_space.hpp"
#include "import/import.hpp"

namespace quorvane {

// The palette rows' colours as one match mode sees them.
struct Targets {
  LinearRgb linear[kPaletteSize];
  Lab lab[kPaletteSize];
  Ucs ucs[kPaletteSize];
  explicit Targets(Match match);
};
const Targets& TargetsFor(Match match);

// Below this chroma a colour is a grey; a row below it has no hue.
constexpr double kGrey = 1;
// A grey row goes with any colour; a coloured one with a colour of a hue
// at most `within` away, never with a grey.
bool GoesWith(const Lab& colour, const Lab& row, double within);

// The rows one match may pick: the allowed ones, the first of each colour.
struct Choices {
  const Targets& targets;
  Distance distance;
  std::vector<int> rows;
  Choices(const Targets& t, const RowSet& allowed, Distance d);

  // Nearest in linear light: for colours past black or white, where only
  // the carried light matters and a perceptual distance would keep picking
  // a row that never pays the excess back.
  int NearestLinear(const LinearRgb& colour, const std::vector<int>& among) const;

  // Strictly nearer only: among rows of equal distance the lowest index wins.
  // The lightness term alone bounds the distance from below (the cross term
  // never outweighs the chroma and hue terms), which skips most rows cheaply.
  int Nearest(const LinearRgb& colour) const { return Nearest(colour, rows); }
  int Nearest(const LinearRgb& colour, const std::vector<int>& among) const {
    return distance == Distance::Ciede2000 ? NearestCiede2000(colour, among)
                                           : NearestBalanced(colour, among);
  }
  int NearestBalanced(const LinearRgb& colour, const std::vector<int>& rows) const;
  int NearestCiede2000(const LinearRgb& colour, const std::vector<int>& rows) const;

  // The rows within 90 degrees of a colour's hue, and the greys; a grey's
  // are the greys only. All rows where none is left.
  std::vector<int> NearHue(const Lab& lab) const;
};

using Chosen = std::array<int, kCellCount>;

// Each matcher sets `chosen` for the cells that are not padding.
void NearestKeepingChroma(const Choices& choices, const CellColours& cells, const CellMask& padding,
                          Chosen& chosen);
void OrderedDither(const Choices& choices, const CellColours& cells, const CellMask& padding,
                   Chosen& chosen);
void DiffuseError(const Choices& choices, Dither dither, const CellColours& cells,
                  const CellMask& padding, Chosen& chosen);

}  // namespace quorvane
