// The ordered dither: an 8 x 8 Bayer pattern over each cell's plan of rows.

#include <algorithm>
#include <vector>

#include "import/match_internal.hpp"

namespace quorvane {

namespace {

// Ordered dither: a plan of 64 rows, one per threshold of the 8 x 8
// pattern, whose mean in linear light is nearest the cell's colour (after
// Yliluoma's positional dithering for any palette). It is built greedily:
// each step adds one row once or more, the choice that brings the mean
// nearest. Nearness is judged in CIELAB linearised about the cell's colour
// (its Jacobian times linear light), where a mix is a straight line and the
// error a convex function of the shares, so the greedy steps do not stall
// short of a mix that CIEDE2000's curvature hides. The plan is then ordered
// by lightness so that the pattern's low thresholds take the dark rows.
// Only rows within 90 degrees of the colour's hue (and the greys) take
// part, so that no opposite hue is mixed in to pay another back; a grey
// takes grey rows only.
// The plan's mean squared distance from the colour is the squared error of
// its mean plus its variance, the texture's contrast: weighing it in (in
// CIELAB itself, which the linearisation overstates for far rows in the
// darks) keeps the texture to rows near the colour, a grey to the greys
// either side. The settling below weighs it less.
constexpr double kQuiet = 0.03, kSettle = 0.005;
// Nearer by less than this is no nearer: the plan's many comparisons of
// close mixes would otherwise hang on the last bits of the maths library,
// and one platform's picture differ from another's.
constexpr double kNearTie = 1e-9;
// A row off the colour's hue counts for more of the spread than one off its
// lightness or chroma: mixing a tan from orange and grey reads as texture,
// from pink and olive as noise.
constexpr double kHueSpread = 2;
constexpr int kPattern = 8, kPlan = kPattern * kPattern;
using Plan = std::array<int, kPlan>;

Plan MixingPlan(const Choices& choices, const LinearRgb& colour) {
  const Targets& t = choices.targets;
  const LinearRgb want = {std::clamp(colour.r, 0.0, 1.0), std::clamp(colour.g, 0.0, 1.0),
                          std::clamp(colour.b, 0.0, 1.0)};
  const Lab lab = ToLab(want);
  const std::array<Vec3, 3> jacobian = LabJacobian(want);
  struct Candidate {
    int row;
    Vec3 offset;   // from the cell's colour, in the linearised CIELAB
    double apart;  // squared CIELAB distance from the cell's colour
  };
  std::vector<Candidate> rows;
  auto add = [&](int r) {
    const Vec3 d{t.linear[r].r - want.r, t.linear[r].g - want.g, t.linear[r].b - want.b};
    const Lab& row = t.lab[r];
    const double dl = row.l - lab.l, da = row.a - lab.a, db = row.b - lab.b;
    const double dc = row.chroma - lab.chroma;
    const double dh = std::max(0.0, da * da + db * db - dc * dc);
    rows.push_back({r,
                    {Dot(jacobian[0], d), Dot(jacobian[1], d), Dot(jacobian[2], d)},
                    dl * dl + da * da + db * db + kHueSpread * dh});
  };
  for (int r : choices.NearHue(lab)) add(r);

  Plan plan{};
  Vec3 sum{0, 0, 0};
  double spread = 0;  // the plan's squared distances from the colour, summed
  int count = 0;
  while (count < kPlan) {
    double best_error = 1e300;
    const Candidate* best = &rows.front();
    int best_times = 1;
    for (const Candidate& c : rows) {
      for (int times = 1; count + times <= kPlan; times *= 2) {
        const double n = count + times;
        const Vec3 mean{(sum.x + times * c.offset.x) / n, (sum.y + times * c.offset.y) / n,
                        (sum.z + times * c.offset.z) / n};
        const double error = Dot(mean, mean) + kQuiet * (spread + times * c.apart) / n;
        if (error < best_error - kNearTie) {
          best_error = error;
          best = &c;
          best_times = times;
        }
      }
    }
    sum = {sum.x + best_times * best->offset.x, sum.y + best_times * best->offset.y,
           sum.z + best_times * best->offset.z};
    spread += best_times * best->apart;
    for (int k = 0; k < best_times; ++k) plan[count++] = best->row;
  }
  // Then, scored by CIEDE2000 itself and without the spread, single shares
  // move from a row of the plan to another row while that brings the mean
  // nearer, to the rows nearest the colour first: the spread and the
  // linearisation both leave the mean a little off, most at the ends of the
  // palette's colours.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Candidate& p, const Candidate& q) { return p.apart < q.apart; });
  int used[kPaletteSize] = {};
  for (int r : plan) ++used[r];
  LinearRgb total{};
  for (int r : plan)
    total = {total.r + t.linear[r].r, total.g + t.linear[r].g, total.b + t.linear[r].b};
  auto error_of = [&](const LinearRgb& sum) {
    return Delta2000Squared(lab, ToLab({sum.r / kPlan, sum.g / kPlan, sum.b / kPlan}));
  };
  double error = error_of(total);
  for (int step = 0; step < kPlan; ++step) {
    const Candidate* from = nullptr;
    const Candidate* to = nullptr;
    double best = error + kSettle * spread / kPlan;
    for (const Candidate& c : rows) {
      for (const Candidate& f : rows) {
        if (c.row == f.row || used[f.row] == 0) continue;
        const LinearRgb& p = t.linear[f.row];
        const LinearRgb& q = t.linear[c.row];
        const double e = error_of({total.r - p.r + q.r, total.g - p.g + q.g, total.b - p.b + q.b});
        const double score = e + kSettle * (spread - f.apart + c.apart) / kPlan;
        if (score < best - kNearTie) best = score, from = &f, to = &c;
      }
    }
    if (!from) break;
    --used[from->row], ++used[to->row];
    const LinearRgb& p = t.linear[from->row];
    const LinearRgb& q = t.linear[to->row];
    total = {total.r - p.r + q.r, total.g - p.g + q.g, total.b - p.b + q.b};
    spread += to->apart - from->apart;
    error = error_of(total);
  }
  count = 0;
  for (const Candidate& c : rows)
    for (int k = 0; k < used[c.row]; ++k) plan[count++] = c.row;
  std::stable_sort(plan.begin(), plan.end(), [&](int p, int q) { return t.lab[p].l < t.lab[q].l; });
  return plan;
}

// The 8 x 8 Bayer matrix: each threshold once, spread as evenly as can be.
// Sixty-four steps resolve the darks, where one step of sixteen in linear
// light is a large step in lightness.
constexpr int kBayer[kPattern][kPattern] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
}  // namespace

void OrderedDither(const Choices& choices, const CellColours& cells, const CellMask& padding,
                   Chosen& chosen) {
  for (int n = 0; n < kCellCount; ++n) {
    if (padding[n]) continue;
    chosen[n] =
        MixingPlan(choices, cells[n])[kBayer[n / kColumns % kPattern][n % kColumns % kPattern]];
  }
}

}  // namespace quorvane
