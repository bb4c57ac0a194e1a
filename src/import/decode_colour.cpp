#include <lcms2.h>

#include <cmath>

#include "import/decode_internal.hpp"

namespace quorvane::decode {

namespace {

std::uint32_t Read16(const std::uint8_t* p, bool little) {
  return little ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
}
std::uint32_t Read32(const std::uint8_t* p, bool little) {
  return little ? Read16(p, true) | Read16(p + 2, true) << 16
                : Read16(p, false) << 16 | Read16(p + 2, false);
}

// Matrix-shaper profiles with sRGB's colorants and curves are by far the most
// common; converting through them would only cost time.
bool IsSrgb(cmsHPROFILE profile) {
  if (!cmsIsMatrixShaper(profile)) return false;
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  bool same = true;
  for (cmsTagSignature tag :
       {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag}) {
    const auto* a = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tag));
    const auto* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb, tag));
    same = same && a && b && std::abs(a->X - b->X) < 2e-3 && std::abs(a->Y - b->Y) < 2e-3 &&
           std::abs(a->Z - b->Z) < 2e-3;
  }
  for (cmsTagSignature tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
    const auto* a = static_cast<const cmsToneCurve*>(cmsReadTag(profile, tag));
    const auto* b = static_cast<const cmsToneCurve*>(cmsReadTag(srgb, tag));
    for (int i = 1; same && i <= 16; ++i) {
      same = a && b &&
             std::abs(cmsEvalToneCurveFloat(a, i / 16.0f) - cmsEvalToneCurveFloat(b, i / 16.0f)) <
                 2e-3f;
    }
  }
  cmsCloseProfile(srgb);
  return same;
}

}  // namespace

bool SizeAllowed(std::int64_t width, std::int64_t height, std::int64_t max_pixels,
                 std::string& error) {
  if (width <= 0 || height <= 0) {
    error = "image has no pixels";
    return false;
  }
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > max_pixels) {
    error = "image too large (" + std::to_string(width) + " x " + std::to_string(height) +
            " pixels; at most " + std::to_string(max_pixels) + " for this kind of file)";
    return false;
  }
  return true;
}

bool StartsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

Orientation ExifOrientation(std::span<const std::uint8_t> exif) {
  if (StartsWith(exif, {'E', 'x', 'i', 'f', 0, 0})) exif = exif.subspan(6);
  if (exif.size() < 8) return 1;
  const std::uint8_t* p = exif.data();
  const bool little = p[0] == 'I' && p[1] == 'I';
  if (!little && !(p[0] == 'M' && p[1] == 'M')) return 1;
  if (Read16(p + 2, little) != 42) return 1;
  // Sums, not differences: a block shorter than an entry must not wrap.
  const std::size_t ifd = Read32(p + 4, little);
  if (ifd + 2 > exif.size()) return 1;
  const std::size_t entries = Read16(p + ifd, little);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t at = ifd + 2 + 12 * i;
    if (at + 12 > exif.size()) break;
    if (Read16(p + at, little) != 0x0112) continue;
    const std::uint32_t type = Read16(p + at + 2, little), value = Read16(p + at + 8, little);
    return type == 3 && Read32(p + at + 4, little) >= 1 && value >= 1 && value <= 8 ? int(value)
                                                                                    : 1;
  }
  return 1;
}

ColourConverter::~ColourConverter() { Reset(); }

void ColourConverter::Reset() {
  if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
  transform_ = nullptr;
}

void ColourConverter::UseProfile(std::span<const std::uint8_t> icc, Layout layout) {
  Reset();
  cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  if (!profile) return;
  const bool rgb = layout == Layout::Rgb || layout == Layout::Rgba;
  if (cmsGetColorSpace(profile) == (rgb ? cmsSigRgbData : cmsSigCmykData) &&
      !(rgb && IsSrgb(profile))) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const cmsUInt32Number in = layout == Layout::Rgb    ? TYPE_RGB_8
                               : layout == Layout::Rgba ? TYPE_RGBA_8
                               : layout == Layout::Cmyk ? TYPE_CMYK_8
                                                        : TYPE_CMYK_8_REV;
    const bool alpha = layout == Layout::Rgba;
    transform_ = cmsCreateTransform(profile, in, srgb, alpha ? TYPE_RGBA_8 : TYPE_RGB_8,
                                    INTENT_PERCEPTUAL, alpha ? cmsFLAGS_COPY_ALPHA : 0);
    cmsCloseProfile(srgb);
  }
  cmsCloseProfile(profile);
}

void ColourConverter::UseGamma(double file_gamma, const std::optional<Chromaticities>& primaries,
                               Layout layout) {
  Reset();
  // sRGB's own chromaticities, and its curve's usual stand-in, need nothing.
  const Chromaticities srgb = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
  const Chromaticities c = primaries.value_or(srgb);
  const double values[] = {c.white_x, c.white_y, c.red_x,  c.red_y,
                           c.green_x, c.green_y, c.blue_x, c.blue_y};
  const double srgb_values[] = {srgb.white_x, srgb.white_y, srgb.red_x,  srgb.red_y,
                                srgb.green_x, srgb.green_y, srgb.blue_x, srgb.blue_y};
  bool near_srgb = std::abs(file_gamma - 1 / 2.2) < 0.01;
  for (int i = 0; i < 8; ++i) {
    if (!(values[i] > 0 && values[i] < 1)) return;  // damaged: shown as sRGB
    near_srgb = near_srgb && std::abs(values[i] - srgb_values[i]) < 0.002;
  }
  if (near_srgb || !(file_gamma > 0.05 && file_gamma < 20)) return;

  const cmsCIExyY white = {c.white_x, c.white_y, 1.0};
  const cmsCIExyYTRIPLE rgb = {
      {c.red_x, c.red_y, 1.0}, {c.green_x, c.green_y, 1.0}, {c.blue_x, c.blue_y, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1 / file_gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = curve ? cmsCreateRGBProfile(&white, &rgb, curves) : nullptr;
  if (curve) cmsFreeToneCurve(curve);
  if (!profile) return;
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  const cmsUInt32Number format = layout == Layout::Rgba ? TYPE_RGBA_8 : TYPE_RGB_8;
  transform_ = cmsCreateTransform(profile, format, out, format, INTENT_PERCEPTUAL,
                                  layout == Layout::Rgba ? cmsFLAGS_COPY_ALPHA : 0);
  cmsCloseProfile(out);
  cmsCloseProfile(profile);
}

void ColourConverter::Convert(const std::uint8_t* in, std::uint8_t* out, int width) const {
  cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), in, out,
                 static_cast<cmsUInt32Number>(width));
}

bool FeedFrame(const std::uint8_t* pixels, std::size_t stride, int width, int height,
               Orientation orientation, int channels, const ColourConverter& colour, RowSink& sink,
               std::string& error) {
  if (!sink.Start(width, height, orientation, channels, error)) return false;
  std::vector<std::uint8_t> converted(colour.active() ? std::size_t(channels) * width : 0);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels + stride * y;
    if (colour.active()) {
      colour.Convert(row, converted.data(), width);
      row = converted.data();
    }
    sink.Row(y, row);
  }
  return true;
}

}  // namespace quorvane::decode
