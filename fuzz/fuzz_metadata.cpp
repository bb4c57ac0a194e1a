// libFuzzer target for the decoders' metadata alone: EXIF orientation,
// ICC profiles, PNG's gAMA/cHRM, and an EXIF block where each container
// puts it (PNG eXIf before or after the pixels, JPEG APP1, WebP EXIF). The
// first byte picks the colour layout and the container; the rest is the
// block. Whatever the bytes: an orientation 1-8, a conversion that keeps
// alpha and gives what LittleCMS gives where it runs on tables, and a tiny
// image that decodes turned by the block's own orientation.

#include <lcms2.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "../tests/support/jpeg_writer.hpp"
#include "import/decode_internal.hpp"
#include "require.hpp"

namespace {

using namespace quorvane;
using decode::ColourConverter;
using Bytes = std::vector<std::uint8_t>;

using fuzz::Require;

// 2 x 1 pixels: the turn shows in the size.
const std::uint8_t kPixels[2][4] = {{250, 10, 10, 255}, {10, 10, 250, 128}};

void AppendChunk(Bytes& png, const char* type, std::span<const std::uint8_t> data) {
  const auto length = std::uint32_t(data.size());
  for (int i = 3; i >= 0; --i) png.push_back(std::uint8_t(length >> (8 * i)));
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  const auto crc = std::uint32_t(crc32(0, png.data() + start, uInt(png.size() - start)));
  for (int i = 3; i >= 0; --i) png.push_back(std::uint8_t(crc >> (8 * i)));
}

Bytes Png(std::span<const std::uint8_t> exif, bool after_pixels) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  AppendChunk(png, "IHDR", Bytes{0, 0, 0, 2, 0, 0, 0, 1, 8, 2, 0, 0, 0});
  if (!after_pixels) AppendChunk(png, "eXIf", exif);
  const Bytes row = {
      0, kPixels[0][0], kPixels[0][1], kPixels[0][2], kPixels[1][0], kPixels[1][1], kPixels[1][2]};
  Bytes packed(compressBound(uLong(row.size())));
  uLongf size = uLongf(packed.size());
  compress(packed.data(), &size, row.data(), uLong(row.size()));
  packed.resize(size);
  AppendChunk(png, "IDAT", packed);
  if (after_pixels) AppendChunk(png, "eXIf", exif);
  AppendChunk(png, "IEND", {});
  return png;
}

Bytes Jpeg(std::span<const std::uint8_t> app1) {
  test_support::JpegSettings settings;
  settings.exif.assign(app1.begin(), app1.end());
  return test_support::EncodeJpegRows(2, 1, settings, [](int, std::uint8_t* row) {
    for (int x = 0; x < 2; ++x) std::memcpy(row + 3 * x, kPixels[x], 3);
  });
}

Bytes Webp(std::span<const std::uint8_t> exif) {
  std::uint8_t* encoded = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(&kPixels[0][0], 2, 1, 8, &encoded);
  WebPMux* mux = WebPMuxNew();
  const WebPData image = {encoded, size}, chunk = {exif.data(), exif.size()};
  WebPMuxSetImage(mux, &image, 1);
  WebPMuxSetChunk(mux, "EXIF", &chunk, 1);
  WebPData assembled;
  WebPDataInit(&assembled);
  Bytes bytes;
  if (WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK)
    bytes.assign(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  WebPFree(encoded);
  return bytes;
}

void FuzzPlacement(std::span<const std::uint8_t> block, std::uint8_t choice) {
  // Each container's block, and the orientation the picture must show.
  Bytes file, app1;
  Orientation expected = 1;
  switch (choice % 4) {
    case 0:
    case 1: {
      const bool after = choice % 4 == 1;
      file = Png(block, after);
      // Rows stream out before a late eXIf is seen: that one is not applied.
      // libpng keeps only a block that opens with a TIFF byte order.
      const bool tiff =
          decode::StartsWith(block, {'I', 'I'}) || decode::StartsWith(block, {'M', 'M'});
      expected = after || !tiff ? 1 : decode::ExifOrientation(block);
      break;
    }
    case 2:
      app1 = {'E', 'x', 'i', 'f', 0, 0};
      app1.insert(app1.end(), block.begin(),
                  block.begin() + std::min<std::size_t>(block.size(), 65000));
      file = Jpeg(app1);
      expected = decode::ExifOrientation(app1);
      break;
    default:
      file = Webp(block);
      if (file.empty()) return;
      expected = decode::ExifOrientation(block);
  }
  DecodedImage image;
  std::string error;
  Require(DecodeImage(file, image, error), "metadata never fails a sound image");
  Require(image.width == (expected >= 5 ? 1 : 2) && image.height == (expected >= 5 ? 2 : 1),
          "turned by the block's orientation");
}

// LittleCMS on the same profile, as the converter would run it without tables.
Bytes LittleCms(std::span<const std::uint8_t> icc, const Bytes& in, bool alpha) {
  cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  const cmsUInt32Number format = alpha ? TYPE_RGBA_8 : TYPE_RGB_8;
  cmsHTRANSFORM t = profile ? cmsCreateTransform(profile, format, srgb, format, INTENT_PERCEPTUAL,
                                                 alpha ? cmsFLAGS_COPY_ALPHA : 0)
                            : nullptr;
  Bytes out(in.size());
  Require(t != nullptr, "a profile given tables is one LittleCMS takes");
  cmsDoTransform(t, in.data(), out.data(), cmsUInt32Number(in.size() / (alpha ? 4 : 3)));
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(profile);
  return out;
}

void FuzzColour(std::span<const std::uint8_t> bytes, std::uint8_t choice) {
  const ColourConverter::Layout layouts[] = {
      ColourConverter::Layout::Rgb, ColourConverter::Layout::Rgba, ColourConverter::Layout::Cmyk,
      ColourConverter::Layout::CmykInverted};
  const ColourConverter::Layout layout = layouts[(choice >> 2) % 4];
  const bool four = layout != ColourConverter::Layout::Rgb;
  const bool rgba = layout == ColourConverter::Layout::Rgba;
  // Every level of every channel, in exact-size buffers.
  constexpr int kWidth = 256;
  Bytes in(std::size_t(kWidth) * (four ? 4 : 3));
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::uint8_t(i * 37 / 3 + i / 7);
  ColourConverter colour;
  colour.UseProfile(bytes, layout);
  if (colour.active()) {
    Bytes out(std::size_t(kWidth) * (rgba ? 4 : 3));
    colour.Convert(in.data(), out.data(), kWidth);
    if (rgba)
      for (int x = 0; x < kWidth; ++x) Require(out[4 * x + 3] == in[4 * x + 3], "alpha passes");
    if (colour.path() == ColourConverter::Path::Tables)
      Require(out == LittleCms(bytes, in, rgba), "tables give LittleCMS's bytes");
  }
  // The same bytes as PNG's gAMA and cHRM (hundred-thousandths).
  if (bytes.size() >= 36 && !four) {
    auto value = [&](int i) {
      const std::uint8_t* p = bytes.data() + 4 * i;
      return (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | p[2] << 8 | p[3]) / 100000.0;
    };
    decode::Chromaticities c{value(1), value(2), value(3), value(4),
                             value(5), value(6), value(7), value(8)};
    colour.UseGamma(value(0), (choice & 64) ? std::optional(c) : std::nullopt, layout);
    if (colour.active()) {
      Bytes out(in.size());
      colour.Convert(in.data(), out.data(), kWidth);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // An exact-size copy, so that a read past the block is caught.
  const Bytes block(data + 1, data + size);
  const Orientation o = decode::ExifOrientation(block);
  Require(o >= 1 && o <= 8, "orientation 1-8");
  FuzzPlacement(block, data[0]);
  FuzzColour(block, data[0]);
  return 0;
}
