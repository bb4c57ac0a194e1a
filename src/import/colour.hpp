#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "model/palette.hpp"

namespace quorvane {

// A linear-light colour, 0-1 per channel.
struct LinearRgb {
  double r = 0, g = 0, b = 0;
};

inline double SrgbToLinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Linear light 0-1 to sRGB's encoded 0-1.
inline double SrgbEncode(double v) {
  return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// Back to 8-bit sRGB, clamped to 0-1 first.
inline std::uint8_t LinearToSrgb8(double v) {
  return static_cast<std::uint8_t>(std::lround(SrgbEncode(std::clamp(v, 0.0, 1.0)) * 255));
}

inline LinearRgb DisplayLinear(std::uint32_t colour) {
  return {SrgbToLinear(RedOf(colour) / 255.0), SrgbToLinear(GreenOf(colour) / 255.0),
          SrgbToLinear(BlueOf(colour) / 255.0)};
}

}  // namespace quorvane
