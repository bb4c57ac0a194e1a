#pragma once

// An Adobe RGB (1998) profile for the tests and the benchmarks.

#include <lcms2.h>

namespace quorvane::test_support {

// Built from its published primaries and gamma; the caller closes it.
inline cmsHPROFILE AdobeRgbProfile() {
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 563.0 / 256);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsFreeToneCurve(curve);
  return profile;
}

}  // namespace quorvane::test_support
