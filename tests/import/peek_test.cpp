// The header peek the converter's memory budget is estimated from.

#include "import/peek.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/jpeg_writer.hpp"
#include "import/decode.hpp"

namespace quorvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A grey-ish YCbCr JPEG from libjpeg itself, 2x2 subsampled chroma.
Bytes Jpeg(int width, int height, bool progressive) {
  test_support::JpegSettings settings;
  settings.progressive = progressive;
  return test_support::EncodeJpegRows(width, height, settings, [&](int y, JSAMPLE* row) {
    for (int i = 0; i < 3 * width; ++i) row[i] = JSAMPLE((i * 7 + y * 3) & 0xFF);
  });
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The coefficient blocks libjpeg keeps for a whole image: per component, its
// 8x8 blocks padded to whole MCUs (luma 2x2 blocks, chroma 1x1 at half size).
std::uint64_t CoefficientBytes(int width, int height) {
  const auto up = [](std::uint64_t n, std::uint64_t m) { return (n + m - 1) / m; };
  const std::uint64_t mcus = up(width, 16) * up(height, 16);
  return mcus * (4 + 1 + 1) * 64 * sizeof(JCOEF);
}

TEST(ImageHeader, PeekReadsSizesAndTheCoefficientsOfMultiScanJpegs) {
  // The signature and an IHDR of 300 x 200 (its CRC is not read).
  Bytes png = Text(std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
  for (const std::uint8_t b : {0x00, 0x00, 0x01, 0x2C, 0x00, 0x00, 0x00, 0xC8, 8, 2, 0, 0, 0})
    png.push_back(b);
  const Bytes progressive = Jpeg(100, 37, true);
  const struct {
    const char* what;
    Bytes head;
    ImageHeader::Format format;
    std::uint64_t width, height, coefficients;
    bool incomplete;
  } cases[] = {
      {"progressive JPEG", progressive, ImageHeader::Format::Jpeg, 100, 37,
       CoefficientBytes(100, 37), false},
      {"baseline JPEG", Jpeg(100, 37, false), ImageHeader::Format::Jpeg, 100, 37, 0, false},
      {"JPEG cut inside its header", Bytes(progressive.begin(), progressive.begin() + 30),
       ImageHeader::Format::Jpeg, 0, 0, 0, true},
      {"PNG", png, ImageHeader::Format::Png, 300, 200, 0, false},
      {"PNG signature alone", Bytes(png.begin(), png.begin() + 8), ImageHeader::Format::Png, 0, 0,
       0, true},
      {"PPM", Text("P6\n7 5\n255\n" + std::string(105, 'x')), ImageHeader::Format::OtherStb, 7, 5,
       0, false},
      {"GIF", Text(std::string("GIF89a\x09\x00\x04\x00\x00\x00\x00", 13)), ImageHeader::Format::Gif,
       9, 4, 0, false},
      {"text", Text("not an image"), ImageHeader::Format::Unknown, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    const ImageHeader header = PeekImageHeader(c.head);
    EXPECT_EQ(header.format, c.format) << c.what;
    EXPECT_EQ(header.width, c.width) << c.what;
    EXPECT_EQ(header.height, c.height) << c.what;
    EXPECT_EQ(header.coefficient_bytes, c.coefficients) << c.what;
    EXPECT_EQ(header.incomplete, c.incomplete) << c.what;
  }
  // What it cannot read counts as the largest image allowed, not as nothing.
  EXPECT_GE(DecodeCost(PeekImageHeader(cases[2].head)), std::uint64_t(4) * kMaxImagePixels);
  EXPECT_GT(DecodeCost(PeekImageHeader(progressive)), DecodeCost(PeekImageHeader(cases[1].head)));
}

Bytes Fixture(const std::string& name) {
  std::ifstream in(std::string(QUORVANE_IMPORT_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(ImageHeader, HeifIsReservedByItsStatedSizeAndAGridByItsTiles) {
  if (!ReadsHeif()) GTEST_SKIP() << "this build reads no HEIF";
  const struct {
    const char* name;
    std::uint64_t width, height, tile_pixels;
    int tiles;
    int plane_quarters;
    bool av1;
  } cases[] = {
      // 8-bit; a single tile of 64 x 64 in 4:4:4, or 4:2:0 as heif-enc's
      // default; the grids' tiles 4:4:4.
      {"blocks.heic", 32, 16, 64 * 64, 1, 12, false},
      {"blocks.avif", 32, 16, 32 * 16, 1, 6, true},
      {"grid-2x2.heic", 128, 128, 4 * 64 * 64, 4, 12, false},
      {"grid-2x2.avif", 128, 128, 4 * 64 * 64, 4, 12, true},
      // A grid of 30720 x 30720 whose own ispe says 64 x 64.
      {"grid-bomb.heic", 64, 64, std::uint64_t(225) * 2048 * 2048, 225, 12, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageHeader header = PeekImageHeader(Fixture(c.name));
    EXPECT_EQ(header.format, ImageHeader::Format::Heif);
    EXPECT_FALSE(header.incomplete);
    EXPECT_FALSE(header.refused);
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
    EXPECT_EQ(header.tile_pixels, c.tile_pixels);
    EXPECT_EQ(header.tiles, c.tiles);
    EXPECT_EQ(header.plane_quarters, c.plane_quarters);
    EXPECT_EQ(header.av1, c.av1);
  }
  // The bomb's tiles count as the largest image allowed (its RGBA and its
  // 4:4:4 planes), not as 64 x 64.
  EXPECT_GE(DecodeCost(PeekImageHeader(Fixture("grid-bomb.heic"))),
            std::uint64_t(kMaxImagePixels) * (4 + 3 * 3));
  // A 12-megapixel photo is reserved a fraction of the whole budget, so
  // that several convert at once.
  ImageHeader photo = PeekImageHeader(Fixture("blocks.heic"));
  photo.width = 4032, photo.height = 3024, photo.tile_pixels = 0, photo.plane_quarters = 6;
  EXPECT_LT(DecodeCost(photo), std::uint64_t(120) << 20);

  // Cut off inside its meta box; only its ftyp, whole; and a stated size
  // past libheif's limit.
  const Bytes heic = Fixture("blocks.heic");
  EXPECT_TRUE(PeekImageHeader(Bytes(heic.begin(), heic.begin() + 40)).incomplete);
  const Bytes ftyp(heic.begin(), heic.begin() + heic[3]);
  EXPECT_TRUE(PeekImageHeader(ftyp).refused);
  std::string error;
  DecodedImage image;
  EXPECT_FALSE(DecodeImage(ftyp, image, error));
  Bytes huge = heic;
  const Bytes ispe = {'i', 's', 'p', 'e'};
  const auto at = std::search(huge.begin(), huge.end(), ispe.begin(), ispe.end());
  ASSERT_NE(at, huge.end());
  at[8] = 0x40;  // the width's second byte: 32 + 4 Mi
  EXPECT_TRUE(PeekImageHeader(huge).refused);
  EXPECT_FALSE(DecodeImage(huge, image, error));
}

}  // namespace
}  // namespace quorvane
