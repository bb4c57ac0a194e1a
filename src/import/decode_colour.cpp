#include <lcms2.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>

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

// LittleCMS's fixed point: 1.14, rounded to nearest. Out of range (or NaN)
// gives the lowest value, as its own conversion does on x86.
std::int32_t Fixed14(double v) {
  const double t = std::floor(v * 16384.0 + 0.5);
  return t >= -2147483648.0 && t <= 2147483647.0 ? static_cast<std::int32_t>(t) : INT32_MIN;
}

// sRGB's inverse curve from linear light in 1.14 to 8 bits, rounded as
// LittleCMS rounds its 8-bit matrix-shaper output: to 16 bits, then to 8.
const std::array<std::uint8_t, 16385>& SrgbEncoding() {
  static const std::array<std::uint8_t, 16385> table = [] {
    std::array<std::uint8_t, 16385> t{};
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(srgb, cmsSigRedTRCTag));
    cmsToneCurve* inverse = cmsReverseToneCurve(curve);
    for (std::size_t i = 0; i < t.size(); ++i) {
      const float v = std::clamp(cmsEvalToneCurveFloat(inverse, float(i / 16384.0)), 0.0f, 1.0f);
      const auto word = static_cast<std::uint32_t>(std::clamp(v * 65535.0 + 0.5, 0.0, 65535.0));
      t[i] = static_cast<std::uint8_t>((word * 65281u + 8388608u) >> 24);
    }
    cmsFreeToneCurve(inverse);
    cmsCloseProfile(srgb);
    return t;
  }();
  return table;
}

// The colorants as the columns of a matrix, RGB to XYZ.
bool Colorants(cmsHPROFILE profile, double m[3][3]) {
  const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                   cmsSigBlueColorantTag};
  for (int c = 0; c < 3; ++c) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[c]));
    if (!xyz) return false;
    m[0][c] = xyz->X, m[1][c] = xyz->Y, m[2][c] = xyz->Z;
  }
  return true;
}

// As LittleCMS inverts: by cofactors, refused when nearly singular.
bool Invert(const double a[3][3], double b[3][3]) {
  const double c0 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  const double c1 = -a[1][0] * a[2][2] + a[1][2] * a[2][0];
  const double c2 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  const double det = a[0][0] * c0 + a[0][1] * c1 + a[0][2] * c2;
  if (std::abs(det) < 0.0001) return false;
  b[0][0] = c0 / det;
  b[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
  b[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
  b[1][0] = c1 / det;
  b[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
  b[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
  b[2][0] = c2 / det;
  b[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
  b[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
  return true;
}

// Profiles whose conversion is three curves and a matrix: RGB over XYZ,
// with colorants and curves and no lookup table for any intent (LittleCMS
// would take the table), and black at zero light (else black point
// compensation would add a step).
bool IsMatrixShaper(cmsHPROFILE profile) {
  if (cmsGetColorSpace(profile) != cmsSigRgbData || cmsGetPCS(profile) != cmsSigXYZData ||
      !cmsIsMatrixShaper(profile))
    return false;
  for (cmsTagSignature tag : {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag, cmsSigDToB0Tag,
                              cmsSigDToB1Tag, cmsSigDToB2Tag})
    if (cmsIsTag(profile, tag)) return false;
  for (cmsTagSignature tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, tag));
    if (!curve || cmsEvalToneCurveFloat(curve, 0.0f) != 0.0f) return false;
  }
  return true;
}

}  // namespace

// LittleCMS's own 8-bit matrix-shaper, step for step and without its
// per-pixel unpacking, dispatch and packing: the profile's curves at each
// of the 256 codes in 1.14, its colorants joined with sRGB's inverse
// matrix, then sRGB's inverse curve. Where that matrix is the identity
// LittleCMS joins the curves instead, and each channel is then a table of
// 256 taken from LittleCMS itself.
struct ColourConverter::Shaper {
  bool alpha = false;
  bool separable = false;
  // [out][in][code]: the matrix's entry times the input curve at the code,
  // both in 1.14, as two's complement.
  std::uint32_t product[3][3][256] = {};
  std::uint8_t channel[3][256] = {};

  bool Build(cmsHPROFILE profile) {
    double in[3][3], srgb_colorants[3][3], out[3][3];
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const bool read = srgb && Colorants(profile, in) && Colorants(srgb, srgb_colorants) &&
                      Invert(srgb_colorants, out);
    if (srgb) cmsCloseProfile(srgb);
    if (!read) return false;
    // LittleCMS scales XYZ in and out of its 1.15 encoding; the factors
    // cancel only up to rounding, which is kept.
    const double encodable = 1.0 + 32767.0 / 32768.0;
    double joined[3][3];
    separable = true;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        joined[i][j] = 0;
        for (int k = 0; k < 3; ++k)
          joined[i][j] += (out[i][k] * encodable) * (in[k][j] * (1.0 / encodable));
        separable = separable && std::abs(joined[i][j] - (i == j)) < 1.0 / 65535.0;
      }
    if (separable) return BuildChannels(profile);
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int k = 0; k < 3; ++k) {
      const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[k]));
      for (int v = 0; v < 256; ++v) {
        const double y = cmsEvalToneCurveFloat(curve, float(v / 255.0));
        const auto linear = std::uint32_t(y < 131072.0 ? Fixed14(y) : 0x7fffffff);
        for (int c = 0; c < 3; ++c)
          product[c][k][v] = std::uint32_t(Fixed14(joined[c][k])) * linear;
      }
    }
    return true;
  }

  // Each channel's 256 codes through LittleCMS, from `format`: RGB, whose
  // channels are then apart, or grey, given as R = G = B.
  bool BuildChannels(cmsHPROFILE profile, cmsUInt32Number format = TYPE_RGB_8) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t =
        srgb ? cmsCreateTransform(profile, format, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0)
             : nullptr;
    if (srgb) cmsCloseProfile(srgb);
    if (!t) return false;
    std::uint8_t grey[256][3], shown[256][3];
    for (int v = 0; v < 256; ++v) grey[v][0] = grey[v][1] = grey[v][2] = std::uint8_t(v);
    if (format == TYPE_RGB_8) {
      cmsDoTransform(t, grey, shown, 256);
    } else {
      std::uint8_t codes[256];
      for (int v = 0; v < 256; ++v) codes[v] = std::uint8_t(v);
      cmsDoTransform(t, codes, shown, 256);
    }
    cmsDeleteTransform(t);
    separable = true;
    for (int v = 0; v < 256; ++v)
      for (int c = 0; c < 3; ++c) channel[c][v] = shown[v][c];
    return true;
  }

  // Whether every pixel comes out as it went in. Through the matrix, an
  // output channel only grows with its sum, whose other two terms vary
  // apart: every colour comes back as it was when, for each code of the
  // channel's own input, the least and the greatest sums do.
  bool Identity() const {
    if (separable) {
      for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
          if (channel[c][v] != v) return false;
      return true;
    }
    const auto term = [this](int c, int k, int v) {
      return std::int64_t(static_cast<std::int32_t>(product[c][k][v]));
    };
    for (int c = 0; c < 3; ++c) {
      std::int64_t least = 0, most = 0;
      for (int k = 0; k < 3; ++k) {
        if (k == c) continue;
        std::int64_t low = term(c, k, 0), high = low;
        for (int v = 1; v < 256; ++v)
          low = std::min(low, term(c, k, v)), high = std::max(high, term(c, k, v));
        least += low, most += high;
      }
      for (int v = 0; v < 256; ++v) {
        const std::int64_t low = term(c, c, v) + least, high = term(c, c, v) + most;
        // Sums that could wrap are not followed here: converted, never wrong.
        if (low < INT32_MIN + 0x2000 || high > INT32_MAX - 0x2000) return false;
        if (Shown(std::uint32_t(low)) != v || Shown(std::uint32_t(high)) != v) return false;
      }
    }
    return true;
  }

  // One output channel from its sum, as LittleCMS rounds it.
  static std::uint8_t Shown(std::uint32_t sum) {
    // Clamped to 0-16384 without branches: out-of-gamut colours are
    // common in wide-gamut photos and would mispredict.
    std::int32_t l = static_cast<std::int32_t>(sum + 0x2000) >> 14;
    l &= ~(l >> 31);
    return SrgbEncoding()[std::min(l, 16384)];
  }

  void Convert(const std::uint8_t* in, std::uint8_t* out, int width) const {
    if (alpha)
      Run<4>(in, out, width);
    else
      Run<3>(in, out, width);
  }

  template <int kStep>
  void Run(const std::uint8_t* in, std::uint8_t* out, int width) const {
    if (separable) {
      for (int x = 0; x < width; ++x, in += kStep, out += kStep) {
        for (int c = 0; c < 3; ++c) out[c] = channel[c][in[c]];
        if constexpr (kStep == 4) out[3] = in[3];
      }
      return;
    }
    // The sums wrap in 32 bits, as LittleCMS's do.
    const std::uint8_t* encode = SrgbEncoding().data();
    const auto* p = product;  // a local: the byte stores below may alias members
    const auto shown = [encode](std::uint32_t sum) {
      std::int32_t l = static_cast<std::int32_t>(sum + 0x2000) >> 14;  // as Shown
      l &= ~(l >> 31);
      return encode[std::min(l, 16384)];
    };
    for (int x = 0; x < width; ++x, in += kStep, out += kStep) {
      const std::uint8_t r = in[0], g = in[1], b = in[2];
      std::uint8_t a = 0;
      if constexpr (kStep == 4) a = in[3];
      out[0] = shown(p[0][0][r] + p[0][1][g] + p[0][2][b]);
      out[1] = shown(p[1][0][r] + p[1][1][g] + p[1][2][b]);
      out[2] = shown(p[2][0][r] + p[2][1][g] + p[2][2][b]);
      if constexpr (kStep == 4) out[3] = a;
    }
  }
};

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

ColourConverter::ColourConverter() = default;
ColourConverter::~ColourConverter() { Reset(); }

void ColourConverter::Reset() {
  if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
  transform_ = nullptr;
  shaper_.reset();
}

void ColourConverter::UseOpenProfile(void* open, Layout layout) {
  auto profile = static_cast<cmsHPROFILE>(open);
  const bool grey = layout == Layout::GreyRgb || layout == Layout::GreyRgba;
  const bool alpha = layout == Layout::Rgba || layout == Layout::GreyRgba;
  // A grey image with a grey profile: LittleCMS's result for each grey.
  if (grey && cmsGetColorSpace(profile) == cmsSigGrayData) {
    auto shaper = std::make_unique<Shaper>();
    shaper->alpha = alpha;
    if (shaper->BuildChannels(profile, TYPE_GRAY_8) && !shaper->Identity())
      shaper_ = std::move(shaper);
    return;
  }
  if (grey) layout = alpha ? Layout::Rgba : Layout::Rgb;  // its rows are RGB
  const bool rgb = layout == Layout::Rgb || layout == Layout::Rgba;
  if (cmsGetColorSpace(profile) != (rgb ? cmsSigRgbData : cmsSigCmykData)) return;
  if (rgb && IsMatrixShaper(profile)) {
    auto shaper = std::make_unique<Shaper>();
    shaper->alpha = alpha;
    if (shaper->Build(profile)) {
      // sRGB's own profile, by far the most common, changes no byte.
      if (!shaper->Identity()) shaper_ = std::move(shaper);
      return;
    }
  }
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  const cmsUInt32Number in = layout == Layout::Rgb    ? TYPE_RGB_8
                             : layout == Layout::Rgba ? TYPE_RGBA_8
                             : layout == Layout::Cmyk ? TYPE_CMYK_8
                                                      : TYPE_CMYK_8_REV;
  transform_ = cmsCreateTransform(profile, in, srgb, alpha ? TYPE_RGBA_8 : TYPE_RGB_8,
                                  INTENT_PERCEPTUAL, alpha ? cmsFLAGS_COPY_ALPHA : 0);
  cmsCloseProfile(srgb);
}

void ColourConverter::UseProfile(std::span<const std::uint8_t> icc, Layout layout) {
  Reset();
  cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  if (!profile) return;
  UseOpenProfile(profile, layout);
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
  UseOpenProfile(profile, layout);
  cmsCloseProfile(profile);
}

void ColourConverter::Convert(const std::uint8_t* in, std::uint8_t* out, int width) const {
  if (shaper_) {
    shaper_->Convert(in, out, width);
    return;
  }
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
