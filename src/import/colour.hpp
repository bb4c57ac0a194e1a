#pragma once

#include <cmath>
#include <cstdint>

#include "import/import.hpp"
#include "model/palette.hpp"

namespace quorvane {

inline double SrgbToLinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

inline LinearRgb DisplayLinear(std::uint32_t colour) {
  return {SrgbToLinear(RedOf(colour) / 255.0), SrgbToLinear(GreenOf(colour) / 255.0),
          SrgbToLinear(BlueOf(colour) / 255.0)};
}

}  // namespace quorvane
