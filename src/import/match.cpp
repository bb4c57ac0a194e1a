// Cell colours to palette rows: the rows' colours, the nearest row, and
// the choice of matcher.

#include <algorithm>
#include <numbers>
#include <vector>

#include "import/match_internal.hpp"

namespace quorvane {

namespace {

// The balanced distance, squared: CAM02-UCS with its lightness weighted up
// and CIELAB's lightness added, a little of CIELAB's a, b distance, and for
// near-neutral colours (`pl`, the cell's) the chroma a row adds, so that a
// grey between the grey rows stays grey rather than take a dull colour of
// nearer lightness. The weights were chosen on a set of photos against
// lightness order, colourfulness and two independent measures.
constexpr double kUcsLightness = 2, kLabLightness = 1, kLabChroma = 0.05;
constexpr double kNeutralChroma = 0.6, kNeutralBelow = 10;
double BalancedSquared(const Ucs& p, const Ucs& q, const Lab& pl, const Lab& ql) {
  const double dj = p.j - q.j, da = p.a - q.a, db = p.b - q.b;
  const double dl = pl.l - ql.l, la = pl.a - ql.a, lb = pl.b - ql.b, dc = pl.chroma - ql.chroma;
  const double neutral = kNeutralChroma * std::max(0.0, 1 - pl.chroma / kNeutralBelow);
  return kUcsLightness * dj * dj + da * da + db * db + kLabLightness * dl * dl +
         kLabChroma * (la * la + lb * lb) + neutral * dc * dc;
}

bool SameColour(const LinearRgb& p, const LinearRgb& q) {
  return p.r == q.r && p.g == q.g && p.b == q.b;
}

}  // namespace

Targets::Targets(Match match) {
  for (int i = 0; i < kPaletteSize; ++i) {
    linear[i] = TargetColour(i, match);
    lab[i] = ToLab(linear[i]);
    ucs[i] = ToUcs(linear[i]);
  }
}

const Targets& TargetsFor(Match match) {
  static const Targets flat(Match::Flat), zx(Match::Zx);
  return match == Match::Zx ? zx : flat;
}

bool GoesWith(const Lab& colour, const Lab& row, double within) {
  return row.chroma < kGrey || (colour.chroma >= kGrey && HueApart(colour, row) <= within);
}

Choices::Choices(const Targets& t, const RowSet& allowed, Distance d) : targets(t), distance(d) {
  for (int i = 0; i < kPaletteSize; ++i) {
    if (!allowed[i]) continue;
    const bool repeat = std::any_of(rows.begin(), rows.end(),
                                    [&](int r) { return SameColour(t.linear[r], t.linear[i]); });
    if (!repeat) rows.push_back(i);
  }
}

int Choices::NearestLinear(const LinearRgb& colour, const std::vector<int>& among) const {
  int best = among.front();
  double best_distance = 1e300;
  for (int r : among) {
    const LinearRgb& c = targets.linear[r];
    const double dr = c.r - colour.r, dg = c.g - colour.g, db = c.b - colour.b;
    const double distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best = r;
      best_distance = distance;
    }
  }
  return best;
}

// The lightness term bounds the distance from below here too.
int Choices::NearestBalanced(const LinearRgb& colour, const std::vector<int>& among) const {
  const Lab lab = ToLab(colour);
  const Ucs ucs = ToUcs(colour);
  int best = among.front();
  double best_distance = BalancedSquared(ucs, targets.ucs[best], lab, targets.lab[best]);
  for (std::size_t k = 1; k < among.size(); ++k) {
    const int r = among[k];
    const double dj = ucs.j - targets.ucs[r].j, dl = lab.l - targets.lab[r].l;
    if (kUcsLightness * dj * dj + kLabLightness * dl * dl >= best_distance) continue;
    const double distance = BalancedSquared(ucs, targets.ucs[r], lab, targets.lab[r]);
    if (distance < best_distance) {
      best = r;
      best_distance = distance;
    }
  }
  return best;
}

int Choices::NearestCiede2000(const LinearRgb& colour, const std::vector<int>& among) const {
  const Lab lab = ToLab(colour);
  int best = among.front();
  double best_distance = Delta2000Squared(lab, targets.lab[best]);
  for (std::size_t k = 1; k < among.size(); ++k) {
    const Lab& row = targets.lab[among[k]];
    const double bound = (row.l - lab.l) / LightnessWeight((row.l + lab.l) / 2);
    if (bound * bound >= best_distance) continue;
    const double distance = Delta2000Squared(lab, row);
    if (distance < best_distance) {
      best = among[k];
      best_distance = distance;
    }
  }
  return best;
}

std::vector<int> Choices::NearHue(const Lab& lab) const {
  std::vector<int> near;
  for (int r : rows)
    if (GoesWith(lab, targets.lab[r], std::numbers::pi / 2)) near.push_back(r);
  return near.empty() ? rows : near;
}

LinearRgb TargetColour(int row, Match match) {
  if (match != Match::Zx) return DisplayLinear(Palette[row].colour);
  // The "ZX" view's levels; the eye mixes the checkerboard's ink and paper
  // pixels half and half, in linear light.
  const auto attribute = static_cast<Attribute>(Palette[row].attribute);
  const double level = SrgbToLinear((BrightOf(attribute) ? 255 : 192) / 255.0);
  auto mix = [&](int bit) {
    return ((InkOf(attribute) >> bit & 1) + (PaperOf(attribute) >> bit & 1)) * level / 2;
  };
  return {mix(1), mix(2), mix(0)};  // blue in bit 0, red in bit 1, green in bit 2
}

Picture MatchCells(const CellColours& cells, const MatchOptions& options, const CellMask& padding) {
  const Choices choices(TargetsFor(options.match), options.rows.any() ? options.rows : AllRows(),
                        options.distance);
  Chosen chosen;
  chosen.fill(options.pad);
  switch (options.dither) {
    case Dither::None:
      if (options.distance == Distance::Balanced) {
        NearestKeepingChroma(choices, cells, padding, chosen);
        break;
      }
      for (int n = 0; n < kCellCount; ++n)
        if (!padding[n]) chosen[n] = choices.Nearest(cells[n]);
      break;
    case Dither::FloydSteinberg:
    case Dither::Atkinson:
      DiffuseError(choices, options.dither, cells, padding, chosen);
      break;
    case Dither::Ordered:
      OrderedDither(choices, cells, padding, chosen);
      break;
  }
  Picture picture;
  for (int n = 0; n < kCellCount; ++n) {
    picture.SetCurrentColour(chosen[n]);
    picture.SetCell(n % kColumns, n / kColumns);
  }
  picture.SetCurrentColour(0);
  return picture;
}

}  // namespace quorvane
