#pragma once

// The colour spaces the matcher judges nearness in: CIELAB with CIEDE2000,
// and CAM02-UCS.

#include <array>

#include "import/colour.hpp"

namespace quorvane {

// Linear sRGB to CIE XYZ, D65 white, Y 0-1, as CIELAB takes it.
inline constexpr double kSrgbToXyz[3][3] = {
    {0.412453, 0.357580, 0.180423}, {0.212671, 0.715160, 0.072169}, {0.019334, 0.119193, 0.950227}};
// The four-place matrix of IEC 61966-2-1, which CAM02-UCS and the saturation
// control's luminance were tuned with. Not merged into the one above: the
// two differ in the fourth place and give different pictures.
inline constexpr double kSrgbToXyz4[3][3] = {
    {0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
inline constexpr double kWhiteX = 0.95047, kWhiteZ = 1.08883;

struct Lab {
  double l, a, b;
  double chroma;  // hypot(a, b), kept because every comparison needs it
};

// CIELAB of linear sRGB, D65 white. Colours past black or white (a
// dither's carried error) extend the formulas, so that the nearest row still
// sees how far past they are.
Lab ToLab(const LinearRgb& c);

// CIEDE2000's lightness weight S_L: a lower bound's divisor for nearest-row
// searches.
double LightnessWeight(double mean_l);

// CIEDE2000's weighted lightness, chroma and hue differences and its
// rotation term, after Sharma, Wu and Dalal (2005).
struct Delta2000Terms {
  double lightness, chroma, hue, rotation;
};
Delta2000Terms Delta2000(const Lab& p, const Lab& q);
double Delta2000Squared(const Lab& p, const Lab& q);

// Radians between two colours' CIELAB hues, 0 to pi.
double HueApart(const Lab& p, const Lab& q);

struct Vec3 {
  double x, y, z;
};
inline double Dot(const Vec3& p, const Vec3& q) { return p.x * q.x + p.y * q.y + p.z * q.z; }

// XYZ of a linear-light colour through one of the matrices above.
inline Vec3 ToXyz(const double (&m)[3][3], const LinearRgb& c) {
  return {m[0][0] * c.r + m[0][1] * c.g + m[0][2] * c.b,
          m[1][0] * c.r + m[1][1] * c.g + m[1][2] * c.b,
          m[2][0] * c.r + m[2][1] * c.g + m[2][2] * c.b};
}

// d(L, a, b) / d(linear r, g, b) at `c`.
std::array<Vec3, 3> LabJacobian(const LinearRgb& c);

// CAM02-UCS (Luo, Cui and Li 2006) over CIECAM02 in sRGB's viewing
// conditions: D65 white, adapting luminance 64 / pi / 5 cd/m^2, background
// 20%, average surround.
struct Ucs {
  double j, a, b;
};
Ucs ToUcs(const LinearRgb& c);

}  // namespace quorvane
