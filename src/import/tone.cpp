// Levels and the tone controls, on the cells' linear light before matching.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "import/colour_space.hpp"
#include "import/import.hpp"

namespace quorvane {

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
  const double saturation = tone.saturation / 100;
  for (LinearRgb& c : cells) {
    for (double* v : {&c.r, &c.g, &c.b}) {
      double x = std::clamp(*v * gain, 0.0, 1.0);
      // Contrast about mid grey in sRGB-encoded values, near perceived
      // lightness, as ImageMagick's -brightness-contrast works: in linear
      // light the same slope sends the dark quarter to black.
      if (tone.contrast != 0)
        x = SrgbToLinear(std::clamp(0.5 + (SrgbEncode(x) - 0.5) * slope, 0.0, 1.0));
      *v = std::pow(x, 1 / tone.gamma);
    }
    const double grey = ToXyz(kSrgbToXyz4, c).y;
    for (double* v : {&c.r, &c.g, &c.b}) *v = std::clamp(grey + (*v - grey) * saturation, 0.0, 1.0);
  }
}

}  // namespace quorvane
