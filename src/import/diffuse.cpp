// Error diffusion over the cells: Floyd-Steinberg and Atkinson.

#include <algorithm>
#include <span>
#include <vector>

#include "import/match_internal.hpp"

namespace quorvane {

namespace {

struct Spread {
  int dx, dy;
  double share;
};
// Floyd-Steinberg's and Atkinson's neighbours, for a left-to-right row.
// Atkinson's own weights pass on only six eighths of the error, which
// leaves a dead band around every row (a flat grey an eighth of the way to
// the next row never leaves it); here the six share the whole error.
constexpr Spread kFloydSteinberg[] = {
    {1, 0, 7.0 / 16}, {-1, 1, 3.0 / 16}, {0, 1, 5.0 / 16}, {1, 1, 1.0 / 16}};
constexpr Spread kAtkinson[] = {{1, 0, 1.0 / 6}, {2, 0, 1.0 / 6}, {-1, 1, 1.0 / 6},
                                {0, 1, 1.0 / 6}, {1, 1, 1.0 / 6}, {0, 2, 1.0 / 6}};

// Error diffusion in linear light, rows alternating direction (serpentine).
// The error carried is against the colour as it is, not clamped to what a
// screen shows, so that nothing is lost where a channel runs past black or
// white; such a colour is matched in linear light.
// A tint this faint (CIELAB chroma) is a grey: not worth the vivid cells
// that would carry it.
constexpr double kFaintTint = 5, kDark = 25;

void Diffuse(const Choices& choices, std::span<const Spread> kernel, const CellColours& cells,
             const CellMask& padding, Chosen& chosen) {
  // Bounds the carried light where the palette cannot reach a colour.
  constexpr double kLow = -0.5, kHigh = 1.5;
  CellColours work = cells;
  const std::vector<int> greys = choices.NearHue({0, 0, 0, 0});
  for (int row = 0; row < kRows; ++row) {
    const bool forward = row % 2 == 0;
    for (int i = 0; i < kColumns; ++i) {
      const int column = forward ? i : kColumns - 1 - i;
      const int n = kColumns * row + column;
      if (padding[n]) continue;
      const LinearRgb have = {std::clamp(work[n].r, kLow, kHigh),
                              std::clamp(work[n].g, kLow, kHigh),
                              std::clamp(work[n].b, kLow, kHigh)};
      const bool shown =
          std::min({have.r, have.g, have.b}) >= 0 && std::max({have.r, have.g, have.b}) <= 1;
      // A near-grey cell takes grey rows only, and a colour the rows within
      // 90 degrees of its hue and the greys, as the ordered dither does:
      // carried error may not turn it into a vivid row of another hue, and
      // then another its opposite to pay that back. In the darks, where hue
      // barely shows, a colour takes every row: the few dark rows near its
      // hue cannot keep its mean.
      const Lab lab = ToLab(cells[n]);
      const std::vector<int> among = lab.chroma < kFaintTint ? greys
                                     : lab.l < kDark         ? choices.rows
                                                             : choices.NearHue(lab);
      chosen[n] = shown ? choices.Nearest(have, among) : choices.NearestLinear(have, among);
      const LinearRgb& got = choices.targets.linear[chosen[n]];
      const LinearRgb error = {have.r - got.r, have.g - got.g, have.b - got.b};
      for (const Spread& s : kernel) {
        const int x = column + (forward ? s.dx : -s.dx), y = row + s.dy;
        if (x < 0 || x >= kColumns || y >= kRows || padding[kColumns * y + x]) continue;
        LinearRgb& c = work[kColumns * y + x];
        c.r += error.r * s.share;
        c.g += error.g * s.share;
        c.b += error.b * s.share;
      }
    }
  }
}
}  // namespace

void DiffuseError(const Choices& choices, Dither dither, const CellColours& cells,
                  const CellMask& padding, Chosen& chosen) {
  if (dither == Dither::Atkinson)
    Diffuse(choices, kAtkinson, cells, padding, chosen);
  else
    Diffuse(choices, kFloydSteinberg, cells, padding, chosen);
}

}  // namespace quorvane
