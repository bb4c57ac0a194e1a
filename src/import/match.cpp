// Cell colours to palette rows: tone controls, the distances and the
// dithers.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "import/colour.hpp"
#include "import/import.hpp"

namespace quorvane {

namespace {

struct Lab {
  double l, a, b;
  double chroma;  // hypot(a, b), kept because every comparison needs it
};

double LabF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; }

// CIELAB of linear sRGB, D65 white. Colours past black or white (a
// dither's carried error) extend the formulas, so that the nearest row still
// sees how far past they are.
Lab ToLab(const LinearRgb& c) {
  const double r = c.r, g = c.g, b = c.b;
  const double x = (0.412453 * r + 0.357580 * g + 0.180423 * b) / 0.95047;
  const double y = 0.212671 * r + 0.715160 * g + 0.072169 * b;
  const double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.08883;
  const double fx = LabF(x), fy = LabF(y), fz = LabF(z);
  const double l = y > 0.008856 ? 116 * fy - 16 : 903.3 * y;
  const double a = 500 * (fx - fy), bb = 200 * (fy - fz);
  return {l, a, bb, std::hypot(a, bb)};
}

// The lightness weight S_L: also a lower bound's divisor in Nearest.
double LightnessWeight(double mean_l) {
  const double d = (mean_l - 50) * (mean_l - 50);
  return 1 + 0.015 * d / std::sqrt(20 + d);
}

// CIEDE2000's weighted lightness, chroma and hue differences and its
// rotation term, after Sharma, Wu and Dalal (2005).
struct Delta2000Terms {
  double lightness, chroma, hue, rotation;
};
Delta2000Terms Delta2000(const Lab& p, const Lab& q) {
  constexpr double kPi = std::numbers::pi;
  constexpr double k25To7 = 6103515625.0;  // 25^7
  // Powers, roots and the hue's harmonics by multiplication where they can
  // be: the undithered matching takes every cell against every row.
  auto seventh = [](double x) {
    const double x2 = x * x;
    return x2 * x2 * x2 * x;
  };
  const double mean_c = (p.chroma + q.chroma) / 2;
  const double c7 = seventh(mean_c);
  const double g = 0.5 * (1 - std::sqrt(c7 / (c7 + k25To7)));
  const double a1 = (1 + g) * p.a, a2 = (1 + g) * q.a;
  const double c1 = std::sqrt(a1 * a1 + p.b * p.b), c2 = std::sqrt(a2 * a2 + q.b * q.b);
  auto hue = [](double b, double a) {
    if (a == 0 && b == 0) return 0.0;
    const double h = std::atan2(b, a);
    return h < 0 ? h + 2 * kPi : h;
  };
  const double h1 = hue(p.b, a1), h2 = hue(q.b, a2);

  const double dl = q.l - p.l, dc = c2 - c1;
  double dh = 0, mean_h = h1 + h2;
  if (c1 * c2 != 0) {
    dh = h2 - h1;
    if (dh > kPi) dh -= 2 * kPi;
    if (dh < -kPi) dh += 2 * kPi;
    if (std::abs(h1 - h2) <= kPi)
      mean_h = (h1 + h2) / 2;
    else
      mean_h = h1 + h2 < 2 * kPi ? (h1 + h2 + 2 * kPi) / 2 : (h1 + h2 - 2 * kPi) / 2;
  }
  const double dbig_h = 2 * std::sqrt(c1 * c2) * std::sin(dh / 2);
  const double mean_l = (p.l + q.l) / 2, mean_c2 = (c1 + c2) / 2;
  const double deg = kPi / 180;
  // T = 1 - 0.17 cos(h - 30) + 0.24 cos 2h + 0.32 cos(3h + 6) - 0.20 cos(4h - 63)
  const double cos1 = std::cos(mean_h), sin1 = std::sin(mean_h);
  const double cos2 = 2 * cos1 * cos1 - 1, sin2 = 2 * sin1 * cos1;
  const double cos3 = cos1 * (4 * cos1 * cos1 - 3), sin3 = sin1 * (3 - 4 * sin1 * sin1);
  const double cos4 = 2 * cos2 * cos2 - 1, sin4 = 2 * sin2 * cos2;
  const double t = 1 - 0.17 * (cos1 * std::cos(30 * deg) + sin1 * std::sin(30 * deg)) +
                   0.24 * cos2 + 0.32 * (cos3 * std::cos(6 * deg) - sin3 * std::sin(6 * deg)) -
                   0.20 * (cos4 * std::cos(63 * deg) + sin4 * std::sin(63 * deg));
  const double e = (mean_h / deg - 275) / 25;
  const double dtheta = 30 * deg * std::exp(-e * e);
  const double c27 = seventh(mean_c2);
  const double rc = 2 * std::sqrt(c27 / (c27 + k25To7));
  const double sl = LightnessWeight(mean_l), sc = 1 + 0.045 * mean_c2, sh = 1 + 0.015 * mean_c2 * t;
  const double rt = -std::sin(2 * dtheta) * rc;
  return {dl / sl, dc / sc, dbig_h / sh, rt};
}

double Delta2000Squared(const Lab& p, const Lab& q) {
  const Delta2000Terms d = Delta2000(p, q);
  return std::max(0.0, d.lightness * d.lightness + d.chroma * d.chroma + d.hue * d.hue +
                           d.rotation * d.chroma * d.hue);
}

struct Vec3 {
  double x, y, z;
};
double Dot(const Vec3& p, const Vec3& q) { return p.x * q.x + p.y * q.y + p.z * q.z; }

// CAM02-UCS (Luo, Cui and Li 2006) over CIECAM02 in sRGB's viewing
// conditions: D65 white, adapting luminance 64 / pi / 5 cd/m^2, background
// 20%, average surround.
struct Ucs {
  double j, a, b;
};
class Cam02 {
 public:
  Cam02() {
    constexpr double kAdapting = 64 / std::numbers::pi / 5, kBackground = 20;
    const double k = 1 / (5 * kAdapting + 1), k4 = k * k * k * k;
    fl_ = 0.2 * k4 * 5 * kAdapting + 0.1 * (1 - k4) * (1 - k4) * std::cbrt(5 * kAdapting);
    const double n = kBackground / 100;
    z_ = 1.48 + std::sqrt(n);
    nbb_ = 0.725 * std::pow(n, -0.2);
    chroma_scale_ = std::pow(1.64 - std::pow(0.29, n), 0.73);
    const double d = std::clamp(1 - std::exp((-kAdapting - 42) / 92) / 3.6, 0.0, 1.0);
    const Vec3 white = Cat02({95.047, 100, 108.883});
    gain_ = {d * 100 / white.x + 1 - d, d * 100 / white.y + 1 - d, d * 100 / white.z + 1 - d};
    white_ = 1;  // Achromatic below divides by it: first with 1, then with the white's own
    white_ = Achromatic(Adapted({0.95047, 1, 1.08883}));
  }

  Ucs Of(const LinearRgb& c) const {
    const Vec3 xyz{0.4124 * c.r + 0.3576 * c.g + 0.1805 * c.b,
                   0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b,
                   0.0193 * c.r + 0.1192 * c.g + 0.9505 * c.b};
    const Vec3 p = Adapted(xyz);
    const double j = 100 * std::pow(std::max(0.0, Achromatic(p)), c_ * z_);
    const double a = p.x - 12 * p.y / 11 + p.z / 11, b = (p.x + p.y - 2 * p.z) / 9;
    const double h = std::atan2(b, a);
    const double e = (std::cos(h + 2) + 3.8) / 4;
    const double sum = p.x + p.y + 21 * p.z / 20;
    const double t = sum > 0 ? 50000.0 / 13 * nbb_ * e * std::hypot(a, b) / sum : 0;
    const double chroma = std::pow(t, 0.9) * std::sqrt(j / 100) * chroma_scale_;
    const double m = std::log1p(0.0228 * chroma * std::pow(fl_, 0.25)) / 0.0228;
    return {1.7 * j / (1 + 0.007 * j), m * std::cos(h), m * std::sin(h)};
  }

 private:
  static Vec3 Cat02(const Vec3& xyz) {
    return {0.7328 * xyz.x + 0.4296 * xyz.y - 0.1624 * xyz.z,
            -0.7036 * xyz.x + 1.6975 * xyz.y + 0.0061 * xyz.z,
            0.0030 * xyz.x + 0.0136 * xyz.y + 0.9834 * xyz.z};
  }
  // Cone responses after adaptation and compression, from XYZ with Y 0-1.
  Vec3 Adapted(const Vec3& xyz) const {
    const Vec3 cat = Cat02({100 * xyz.x, 100 * xyz.y, 100 * xyz.z});
    const Vec3 c{cat.x * gain_.x, cat.y * gain_.y, cat.z * gain_.z};
    // CAT02 back to XYZ, then Hunt-Pointer-Estevez.
    const Vec3 back{1.096124 * c.x - 0.278869 * c.y + 0.182745 * c.z,
                    0.454369 * c.x + 0.473533 * c.y + 0.072098 * c.z,
                    -0.009628 * c.x - 0.005698 * c.y + 1.015326 * c.z};
    const Vec3 hpe{0.38971 * back.x + 0.68898 * back.y - 0.07868 * back.z,
                   -0.22981 * back.x + 1.18340 * back.y + 0.04641 * back.z, back.z};
    auto compress = [&](double v) {
      const double f = std::pow(fl_ * std::abs(v) / 100, 0.42);
      return std::copysign(400 * f / (27.13 + f), v) + 0.1;
    };
    return {compress(hpe.x), compress(hpe.y), compress(hpe.z)};
  }
  double Achromatic(const Vec3& p) const {
    return (2 * p.x + p.y + p.z / 20 - 0.305) * nbb_ / white_;
  }

  static constexpr double c_ = 0.69;
  double fl_, z_, nbb_, chroma_scale_, white_;
  Vec3 gain_;
};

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

const Cam02& Cam() {
  static const Cam02 cam;
  return cam;
}

struct Targets {
  LinearRgb linear[kPaletteSize];
  Lab lab[kPaletteSize];
  Ucs ucs[kPaletteSize];
  explicit Targets(Match match) {
    for (int i = 0; i < kPaletteSize; ++i) {
      linear[i] = TargetColour(i, match);
      lab[i] = ToLab(linear[i]);
      ucs[i] = Cam().Of(linear[i]);
    }
  }
};
const Targets& TargetsFor(Match match) {
  static const Targets flat(Match::Flat), zx(Match::Zx);
  return match == Match::Zx ? zx : flat;
}

bool SameColour(const LinearRgb& p, const LinearRgb& q) {
  return p.r == q.r && p.g == q.g && p.b == q.b;
}

double HueApart(const Lab& p, const Lab& q) {
  const double d = std::abs(std::atan2(p.b, p.a) - std::atan2(q.b, q.a));
  return std::min(d, 2 * std::numbers::pi - d);
}
// Below this chroma a colour is a grey; a row below it has no hue.
constexpr double kGrey = 1;
// A grey row goes with any colour; a coloured one with a colour of a hue
// at most `within` away, never with a grey.
bool GoesWith(const Lab& colour, const Lab& row, double within) {
  return row.chroma < kGrey || (colour.chroma >= kGrey && HueApart(colour, row) <= within);
}

// The rows one match may pick: the allowed ones, the first of each colour.
struct Choices {
  const Targets& targets;
  Distance distance;
  std::vector<int> rows;
  Choices(const Targets& t, const RowSet& allowed, Distance d) : targets(t), distance(d) {
    for (int i = 0; i < kPaletteSize; ++i) {
      if (!allowed[i]) continue;
      const bool repeat = std::any_of(rows.begin(), rows.end(),
                                      [&](int r) { return SameColour(t.linear[r], t.linear[i]); });
      if (!repeat) rows.push_back(i);
    }
  }

  // Nearest in linear light: for colours past black or white, where only
  // the carried light matters and a perceptual distance would keep picking
  // a row that never pays the excess back.
  int NearestLinear(const LinearRgb& colour, const std::vector<int>& among) const {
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

  // Strictly nearer only: among rows of equal distance the lowest index wins.
  // The lightness term alone bounds the distance from below (the cross term
  // never outweighs the chroma and hue terms), which skips most rows cheaply.
  int Nearest(const LinearRgb& colour) const { return Nearest(colour, rows); }
  int Nearest(const LinearRgb& colour, const std::vector<int>& among) const {
    return distance == Distance::Ciede2000 ? NearestCiede2000(colour, among)
                                           : NearestBalanced(colour, among);
  }

  // The lightness term bounds the distance from below here too.
  int NearestBalanced(const LinearRgb& colour, const std::vector<int>& rows) const {
    const Lab lab = ToLab(colour);
    const Ucs ucs = Cam().Of(colour);
    int best = rows.front();
    double best_distance = BalancedSquared(ucs, targets.ucs[best], lab, targets.lab[best]);
    for (std::size_t k = 1; k < rows.size(); ++k) {
      const int r = rows[k];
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

  int NearestCiede2000(const LinearRgb& colour, const std::vector<int>& rows) const {
    const Lab lab = ToLab(colour);
    int best = rows.front();
    double best_distance = Delta2000Squared(lab, targets.lab[best]);
    for (std::size_t k = 1; k < rows.size(); ++k) {
      const Lab& row = targets.lab[rows[k]];
      const double bound = (row.l - lab.l) / LightnessWeight((row.l + lab.l) / 2);
      if (bound * bound >= best_distance) continue;
      const double distance = Delta2000Squared(lab, row);
      if (distance < best_distance) {
        best = rows[k];
        best_distance = distance;
      }
    }
    return best;
  }

  // The rows within 90 degrees of a colour's hue, and the greys; a grey's
  // are the greys only. All rows where none is left.
  std::vector<int> NearHue(const Lab& lab) const {
    std::vector<int> near;
    for (int r : rows)
      if (GoesWith(lab, targets.lab[r], std::numbers::pi / 2)) near.push_back(r);
    return near.empty() ? rows : near;
  }
};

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

// d(L, a, b) / d(linear r, g, b) at `c`.
std::array<Vec3, 3> LabJacobian(const LinearRgb& c) {
  const Vec3 mx{0.412453 / 0.95047, 0.357580 / 0.95047, 0.180423 / 0.95047};
  const Vec3 my{0.212671, 0.715160, 0.072169};
  const Vec3 mz{0.019334 / 1.08883, 0.119193 / 1.08883, 0.950227 / 1.08883};
  const Vec3 rgb{c.r, c.g, c.b};
  auto slope = [](double t) { return t > 0.008856 ? 1 / (3 * std::cbrt(t * t)) : 7.787; };
  const double fx = slope(Dot(mx, rgb)), fy = slope(Dot(my, rgb)), fz = slope(Dot(mz, rgb));
  const Vec3 l{116 * fy * my.x, 116 * fy * my.y, 116 * fy * my.z};
  const Vec3 a{500 * (fx * mx.x - fy * my.x), 500 * (fx * mx.y - fy * my.y),
               500 * (fx * mx.z - fy * my.z)};
  const Vec3 b{200 * (fy * my.x - fz * mz.x), 200 * (fy * my.y - fz * mz.y),
               200 * (fy * my.z - fz * mz.z)};
  return {l, a, b};
}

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
// A tint this faint (CIELAB chroma) is not worth the vivid cells that
// would carry it.
constexpr double kFaintTint = 3;

void Diffuse(const Choices& choices, std::span<const Spread> kernel, const CellColours& cells,
             const CellMask& padding, std::array<int, kCellCount>& chosen) {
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
      // A near-grey cell takes grey rows only: carried error may not turn
      // it into a vivid row, and then another its opposite to pay that back.
      const std::vector<int>& among = ToLab(cells[n]).chroma < kFaintTint ? greys : choices.rows;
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

// The nearest rows, undithered, judged by two independent measures at once,
// with the picture's colourfulness kept near the photo's and the order of
// lightness between neighbours kept where a near row allows.
//
// A cell's distance to a row is its CAM02-UCS distance plus half its
// CIEDE2000 (either alone wins on its own measure and loses on the other),
// plus a little for the chroma the row has beyond the cell's: both measures
// forgive a tan tabby drawn in orange, which the eye does not.
// Where a photo's colours fall between the palette's greys and its vivid
// rows (a dusk sky), nearest rows make the picture far more colourful than
// the photo; a term in the row's chroma, its weight found by bisection, brings
// the picture's mean chroma back to the band's edge, as long as the rows stay
// near the cells. Neighbours far apart in lightness then pay for each pair
// whose order their rows reverse or flatten, settled a cell at a time.
constexpr double kDeltaShare = 0.5, kChromaExcess = 0.06;
// Photos this dull are greys: nothing to keep.
constexpr double kDullPhoto = 4, kChromaLow = 0.75, kChromaHigh = 1.3;
// How much farther, on average, the chosen rows may lie than the nearest.
constexpr double kChromaCost = 0.15;
constexpr double kFirstWeight = 0.01, kLastWeight = 1000;
// Either way a colour keeps to the greys and the rows this near its hue: a
// row off it counts as this vivid, so a dull green is not made a dull teal.
constexpr double kVividHue = std::numbers::pi / 4, kOffHue = 150;
constexpr int kBisections = 10;
// Cells this far apart in lightness (CIELAB L) should keep their order; a
// pair that does not costs this much distance. The grey rows stand far
// apart, so a grey pays less: a step to the next grey costs it more. So do
// the dull colours near them, up to this chroma.
constexpr double kOrderApart = 8, kOrderCost = 6, kGreyOrderCost = 2, kDull = 20;
constexpr int kOrderPasses = 4;
constexpr double kNever = 1e9;
void NearestKeepingChroma(const Choices& choices, const CellColours& cells, const CellMask& padding,
                          std::array<int, kCellCount>& chosen) {
  const Targets& t = choices.targets;
  const std::size_t count = choices.rows.size();
  std::vector<int> shown;
  std::vector<double> distances;
  std::vector<double> lightness, chroma;  // the cells'
  std::vector<double> row_chroma;  // each row's chroma as the chroma term sees it for the cell
  double source = 0;
  // Greys keep to the grey rows where any is allowed.
  const bool greys = std::any_of(choices.rows.begin(), choices.rows.end(),
                                 [&](int r) { return t.lab[r].chroma < kGrey; });
  for (int n = 0; n < kCellCount; ++n) {
    if (padding[n]) continue;
    shown.push_back(n);
    const Lab lab = ToLab(cells[n]);
    const Ucs ucs = Cam().Of(cells[n]);
    source += lab.chroma;
    lightness.push_back(lab.l);
    chroma.push_back(lab.chroma);
    for (int r : choices.rows) {
      const Ucs& q = t.ucs[r];
      const double dj = ucs.j - q.j, da = ucs.a - q.a, db = ucs.b - q.b;
      const bool off_grey = greys && lab.chroma < kGrey && t.lab[r].chroma >= kGrey;
      distances.push_back(std::sqrt(dj * dj + da * da + db * db) +
                          kDeltaShare * std::sqrt(Delta2000Squared(lab, t.lab[r])) +
                          kChromaExcess * std::max(0.0, t.lab[r].chroma - lab.chroma) +
                          (off_grey ? kNever : 0));
      row_chroma.push_back(GoesWith(lab, t.lab[r], kVividHue) ? t.lab[r].chroma : -kOffHue);
    }
  }
  const std::size_t cells_shown = shown.size();
  if (cells_shown == 0) return;

  // The neighbours far apart in lightness, as slots into `shown`.
  std::vector<int> slot(kCellCount, -1);
  for (std::size_t k = 0; k < cells_shown; ++k) slot[shown[k]] = int(k);
  std::vector<std::array<int, 4>> apart(cells_shown);
  std::vector<int> apart_count(cells_shown, 0);
  for (std::size_t k = 0; k < cells_shown; ++k) {
    const int n = shown[k], x = n % kColumns, y = n / kColumns;
    for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      const int nx = x + dx, ny = y + dy;
      if (nx < 0 || nx >= kColumns || ny < 0 || ny >= kRows) continue;
      const int m = slot[kColumns * ny + nx];
      if (m >= 0 && std::abs(lightness[k] - lightness[m]) > kOrderApart)
        apart[k][apart_count[k]++] = m;
    }
  }

  std::vector<double> order_cost(cells_shown);
  for (std::size_t k = 0; k < cells_shown; ++k)
    order_cost[k] =
        kGreyOrderCost + (kOrderCost - kGreyOrderCost) * std::min(1.0, chroma[k] / kDull);
  std::vector<int> pick(cells_shown);  // index into choices.rows
  // The chroma term of row i for cell k: off its hue a row is as vivid as
  // kOffHue when the weight favours dull rows, and no help when it favours
  // vivid ones.
  auto term = [&](std::size_t k, std::size_t i, double weight) {
    const double vivid = row_chroma[k * count + i];
    if (vivid >= 0) return weight * vivid;
    return weight > 0 ? weight * kOffHue : 0.0;
  };
  // The rows for one chroma weight; returns the summed row chroma.
  auto match = [&](double weight) {
    for (std::size_t k = 0; k < cells_shown; ++k) {
      const double* d = &distances[k * count];
      std::size_t best = 0;
      double best_cost = d[0] + term(k, 0, weight);
      for (std::size_t i = 1; i < count; ++i) {
        const double c = d[i] + term(k, i, weight);
        if (c < best_cost) best = i, best_cost = c;
      }
      pick[k] = int(best);
    }
    // A pass that moves no cell leaves the rest nothing to do.
    bool moved = true;
    for (int pass = 0; pass < kOrderPasses && moved; ++pass) {
      moved = false;
      for (std::size_t k = 0; k < cells_shown; ++k) {
        if (apart_count[k] == 0) continue;
        const double* d = &distances[k * count];
        std::size_t best = 0;
        double best_cost = 1e300;
        for (std::size_t i = 0; i < count; ++i) {
          const double l = t.lab[choices.rows[i]].l;
          double c = d[i] + term(k, i, weight);
          for (int a = 0; a < apart_count[k]; ++a) {
            const int m = apart[k][a];
            const double other = t.lab[choices.rows[pick[m]]].l;
            const bool kept = lightness[k] > lightness[m] ? l > other : l < other;
            if (!kept) c += order_cost[k];
          }
          if (c < best_cost) best = i, best_cost = c;
        }
        moved = moved || pick[k] != int(best);
        pick[k] = int(best);
      }
    }
    double sum = 0;
    for (std::size_t k = 0; k < cells_shown; ++k) sum += t.lab[choices.rows[pick[k]]].chroma;
    return sum;
  };
  auto distance = [&] {
    double sum = 0;
    for (std::size_t k = 0; k < cells_shown; ++k) sum += distances[k * count + pick[k]];
    return sum;
  };
  auto finish = [&] {
    for (std::size_t k = 0; k < cells_shown; ++k) chosen[shown[k]] = choices.rows[pick[k]];
  };

  // The band, a little inside either side, which another CIELAB's rounding
  // could otherwise put just outside.
  constexpr double kInside = 1.01;
  const double low = kChromaLow * kInside * source, high = kChromaHigh / kInside * source;
  const double plain = match(0);
  if (source < kDullPhoto * double(cells_shown) || (plain >= low && plain <= high)) return finish();
  // Too colourful: a positive weight favours duller rows; too dull, a
  // negative one the vivid rows. The smallest weight that reaches the band,
  // or the largest that keeps within the cost and short of the band's far
  // side: a flat dull green all grey is no nearer than all vivid green.
  const double sign = plain > high ? 1 : -1;
  const double edge = sign > 0 ? high : low, far = sign > 0 ? low : high;
  const double most = distance() * (1 + kChromaCost);
  auto reaches = [&](double sum) { return sign > 0 ? sum <= edge : sum >= edge; };
  auto allowed = [&](double sum) {
    return distance() <= most && (sign > 0 ? sum >= far : sum <= far);
  };
  double below = 0, above = kFirstWeight, best = 0;
  for (;;) {
    const double sum = match(sign * above);
    if (reaches(sum) || !allowed(sum)) break;
    best = below = above;
    above *= 2;
    if (above > kLastWeight) break;
  }
  if (above <= kLastWeight) {
    for (int step = 0; step < kBisections; ++step) {
      const double weight = (below + above) / 2;
      const double sum = match(sign * weight);
      if (allowed(sum) && !reaches(sum))
        best = below = weight;
      else
        above = weight;
    }
    const double sum = match(sign * above);
    if (reaches(sum) && allowed(sum)) return finish();
  }
  match(sign * best);
  finish();
}

}  // namespace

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

void LevelPoints(const Levels& levels, const CellColours& cells, const CellMask& padding,
                 double& black, double& white) {
  if (!levels.automatic) {
    black = SrgbToLinear(levels.black / 255);
    white = SrgbToLinear(levels.white / 255);
    return;
  }
  std::vector<double> lightness;
  for (int n = 0; n < kCellCount; ++n)
    if (!padding[n]) lightness.push_back(ToLab(cells[n]).l);
  black = 0;
  white = 1;
  if (lightness.empty()) return;
  std::sort(lightness.begin(), lightness.end());
  auto at = [&](double share) {
    const double l = lightness[std::size_t(std::lround(share * double(lightness.size() - 1)))];
    // Back from L* to luminance.
    return l > 8 ? std::pow((l + 16) / 116, 3) : l / 903.3;
  };
  black = at(0.005);
  white = at(0.995);
  // A flat picture has no range to stretch.
  if (white - black < 1e-3) black = 0, white = 1;
}

void ApplyLevels(const Levels& levels, CellColours& cells, const CellMask& padding) {
  double black, white;
  LevelPoints(levels, cells, padding, black, white);
  if (black == 0 && white == 1) return;
  const double scale = 1 / (white - black);
  for (int n = 0; n < kCellCount; ++n) {
    if (padding[n]) continue;
    for (double* v : {&cells[n].r, &cells[n].g, &cells[n].b})
      *v = std::clamp((*v - black) * scale, 0.0, 1.0);
  }
}

void ApplyTone(const Tone& tone, CellColours& cells) {
  if (tone.IsIdentity()) return;
  const double gain = 1 + tone.brightness / 100;
  const double slope = std::max(
      0.0, std::tan(std::numbers::pi / 4 * (std::clamp(tone.contrast, -100.0, 99.9) / 100 + 1)));
  const double mid = SrgbToLinear(0.5);
  const double saturation = tone.saturation / 100;
  for (LinearRgb& c : cells) {
    for (double* v : {&c.r, &c.g, &c.b}) {
      double x = *v * gain;
      x = mid + (x - mid) * slope;
      *v = std::pow(std::clamp(x, 0.0, 1.0), 1 / tone.gamma);
    }
    const double grey = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
    for (double* v : {&c.r, &c.g, &c.b}) *v = std::clamp(grey + (*v - grey) * saturation, 0.0, 1.0);
  }
}

Picture MatchCells(const CellColours& cells, const MatchOptions& options, const CellMask& padding) {
  const Choices choices(TargetsFor(options.match), options.rows.any() ? options.rows : AllRows(),
                        options.distance);
  std::array<int, kCellCount> chosen;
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
      Diffuse(choices, kFloydSteinberg, cells, padding, chosen);
      break;
    case Dither::Atkinson:
      Diffuse(choices, kAtkinson, cells, padding, chosen);
      break;
    case Dither::Ordered:
      for (int n = 0; n < kCellCount; ++n) {
        if (padding[n]) continue;
        chosen[n] =
            MixingPlan(choices, cells[n])[kBayer[n / kColumns % kPattern][n % kColumns % kPattern]];
      }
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
