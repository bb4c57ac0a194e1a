/*
 * Turns linear sRGB into CIELAB or CAM02-UCS coordinates and measures how far apart two Lab
 * colours look. Both routes go through XYZ, each with its own matrix. Delta2000 returns weighted
 * terms, which Delta2000Squared sums. LabJacobian gives the slopes of ToLab, so the two must keep
 * the same threshold and constants. The CAM02 viewing constants are computed once, on the first
 * ToUcs call, and then only read.
 */
#include "import/colour_space.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvane {

namespace {

constexpr const double (&kXyz)[3][3] = kSrgbToXyz;

// The straight piece takes over near black, where the cube root's slope would grow without bound,
// and carries on below zero. At t = 0 it gives 16/116 on each axis, so black has a = b = 0.
double LabF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; }

}  // namespace

Lab ToLab(const LinearRgb& c) {
  const Vec3 xyz = ToXyz(kXyz, c);
  const double x = xyz.x / kWhiteX, y = xyz.y, z = xyz.z / kWhiteZ;
  const double fx = LabF(x), fy = LabF(y), fz = LabF(z);
  const double l = y > 0.008856 ? 116 * fy - 16 : 903.3 * y;
  const double a = 500 * (fx - fy), bb = 200 * (fy - fz);
  return {l, a, bb, std::hypot(a, bb)};
}

double LightnessWeight(double mean_l) {
  const double d = (mean_l - 50) * (mean_l - 50);
  return 1 + 0.015 * d / std::sqrt(20 + d);
}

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
  // Stretches a for colours near grey: g is 0.5 at mean chroma 0, about 0.146 at 25, and fades to
  // 0 as chroma grows.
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
  // A grey has no hue and hue() gives it 0, so when either chroma is 0 the sum is the other
  // colour's hue and dh stays 0.
  double dh = 0, mean_h = h1 + h2;
  if (c1 * c2 != 0) {
    dh = h2 - h1;
    // Differences go the short way round: hues of 350 and 10 degrees give dh = -340, then 20, and
    // their mean becomes 0 instead of 180.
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
  // A bell curve centred on 275 degrees, so the rotation term fades away from the blues.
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
  // The rotation term can be negative; max keeps rounding from taking the sum below 0.
  return std::max(0.0, d.lightness * d.lightness + d.chroma * d.chroma + d.hue * d.hue +
                           d.rotation * d.chroma * d.hue);
}

double HueApart(const Lab& p, const Lab& q) {
  // atan2 gives -pi to pi, so hues of 170 and -170 degrees differ by 340 here; the min below takes
  // the remaining 20.
  const double d = std::abs(std::atan2(p.b, p.a) - std::atan2(q.b, q.a));
  return std::min(d, 2 * std::numbers::pi - d);
}

std::array<Vec3, 3> LabJacobian(const LinearRgb& c) {
  const Vec3 mx{kXyz[0][0] / kWhiteX, kXyz[0][1] / kWhiteX, kXyz[0][2] / kWhiteX};
  const Vec3 my{kXyz[1][0], kXyz[1][1], kXyz[1][2]};
  const Vec3 mz{kXyz[2][0] / kWhiteZ, kXyz[2][1] / kWhiteZ, kXyz[2][2] / kWhiteZ};
  const Vec3 rgb{c.r, c.g, c.b};
  // The derivative of LabF, with the same switch point, where both pieces give about 7.787.
  // Negative t takes the constant slope.
  auto slope = [](double t) { return t > 0.008856 ? 1 / (3 * std::cbrt(t * t)) : 7.787; };
  const double fx = slope(Dot(mx, rgb)), fy = slope(Dot(my, rgb)), fz = slope(Dot(mz, rgb));
  // 116 * 7.787 is about 903.3, so this also fits ToLab's straight piece for dark colours.
  const Vec3 l{116 * fy * my.x, 116 * fy * my.y, 116 * fy * my.z};
  const Vec3 a{500 * (fx * mx.x - fy * my.x), 500 * (fx * mx.y - fy * my.y),
               500 * (fx * mx.z - fy * my.z)};
  const Vec3 b{200 * (fy * my.x - fz * mz.x), 200 * (fy * my.y - fz * mz.y),
               200 * (fy * my.z - fz * mz.z)};
  return {l, a, b};
}

namespace {

class Cam02 {
 public:
  // The order matters: fl_, nbb_ and gain_ must be set before the last line, since Adapted reads
  // fl_ and gain_ and Achromatic reads nbb_.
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
    const Vec3 xyz = ToXyz(kSrgbToXyz4, c);
    const Vec3 p = Adapted(xyz);
    // Dividing by white_ makes white come out at j = 100. A negative response is cut to 0, since a
    // fractional power of a negative number is NaN.
    const double j = 100 * std::pow(std::max(0.0, Achromatic(p)), c_ * z_);
    const double a = p.x - 12 * p.y / 11 + p.z / 11, b = (p.x + p.y - 2 * p.z) / 9;
    const double h = std::atan2(b, a);
    const double e = (std::cos(h + 2) + 3.8) / 4;
    const double sum = p.x + p.y + 21 * p.z / 20;
    // The guard avoids a division by zero and a negative t, which pow below would turn into NaN.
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
      // The power takes the magnitude and copysign puts the sign back, so negative responses stay
      // finite. The added 0.1 cancels for black: 2 * 0.1 + 0.1 + 0.1 / 20 is the 0.305 that
      // Achromatic subtracts.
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

}  // namespace

Ucs ToUcs(const LinearRgb& c) {
  static const Cam02 cam;
  return cam.Of(c);
}

}  // namespace quorvane
