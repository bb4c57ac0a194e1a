#include "files/image_export.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <memory>

#include "test_support.hpp"

namespace quorvane {
namespace {

// Smooth gradients: libpng's adaptive filtering would pick Sub, Up or Paeth
// for these rows if the encoder did not restrict it to None.
std::unique_ptr<RgbImage> GradientImage(int seed = 0) {
  auto image = std::make_unique<RgbImage>();
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      std::uint8_t* p = image->pixels.data() + y * kImageStride + 3 * x;
      p[0] = static_cast<std::uint8_t>(x + seed);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>((x >> 1) + (y >> 1) + (x >> 8) * 101);
    }
  }
  return image;
}

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

TEST(Bmp, HeaderFields) {
  const std::vector<std::uint8_t> bmp = EncodeBmp(*GradientImage());
  ASSERT_EQ(bmp.size(), 589878u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  struct Field {
    std::size_t offset, size;
    std::uint32_t value;
  };
  const Field fields[] = {
      {2, 4, 589878},  {6, 2, 0},    {8, 2, 0},  {10, 4, 54}, {14, 4, 40},
      {18, 4, 512},    {22, 4, 384}, {26, 2, 1}, {28, 2, 24}, {30, 4, 0},
      {34, 4, 589824}, {38, 4, 0},   {42, 4, 0}, {46, 4, 0},  {50, 4, 0},
  };
  for (const Field& f : fields) {
    const std::uint32_t value =
        f.size == 2 ? (bmp[f.offset] | (bmp[f.offset + 1] << 8)) : Le32(bmp, f.offset);
    EXPECT_EQ(value, f.value) << "field at offset " << f.offset;
  }
}

TEST(Bmp, RowsBottomFirstPixelsBlueGreenRed) {
  auto image = GradientImage();
  std::uint8_t* top_left = image->pixels.data();
  top_left[0] = 0x11, top_left[1] = 0x22, top_left[2] = 0x33;
  std::uint8_t* bottom_right = image->pixels.data() + kImageBytes - 3;
  bottom_right[0] = 0x44, bottom_right[1] = 0x55, bottom_right[2] = 0x66;
  const std::vector<std::uint8_t> bmp = EncodeBmp(*image);

  struct Probe {
    std::size_t offset;
    std::uint8_t b, g, r;
  };
  const Probe probes[] = {
      {54 + 383 * 1536, 0x33, 0x22, 0x11},  // top-left pixel: last row in the file
      {54 + 1536 - 3, 0x66, 0x55, 0x44},    // bottom-right pixel: end of the first row
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(bmp[p.offset], p.b) << p.offset;
    EXPECT_EQ(bmp[p.offset + 1], p.g) << p.offset;
    EXPECT_EQ(bmp[p.offset + 2], p.r) << p.offset;
  }
}

std::string PythonWithPillow() {
  for (const char* candidate : {"python3", "/usr/bin/python3"}) {
    const std::string python = candidate;
    if (testing::Run(python + " -c 'import PIL'").status == 0) return python;
  }
  return {};
}

TEST(Bmp, PillowDecodesTheImage) {
  const std::string python = PythonWithPillow();
  if (python.empty()) GTEST_SKIP() << "no python3 with PIL (python3-pil) to decode the BMP";
  const auto image = GradientImage();
  testing::TempDir dir;
  const std::string bmp_path = dir / "image.bmp";
  const std::string raw_path = dir / "image.rgb";
  testing::WriteAll(bmp_path, EncodeBmp(*image));

  const testing::CommandResult decoded = testing::Run(
      python + " '" QUORVANE_BMP_PIXELS_SCRIPT "' '" + bmp_path + "' '" + raw_path + "'");
  ASSERT_EQ(decoded.status, 0) << decoded.output;
  const std::vector<std::uint8_t> pixels = testing::ReadAll(raw_path);
  ASSERT_EQ(pixels.size(), kImageBytes);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), image->pixels.begin()));
}

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

// Splits a PNG into its chunks by hand, checking the signature and every CRC.
std::vector<Chunk> ParseChunks(const std::vector<std::uint8_t>& png) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<Chunk> chunks;
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) {
    ADD_FAILURE() << "no PNG signature";
    return chunks;
  }
  std::size_t at = 8;
  while (at < png.size()) {
    if (png.size() - at < 12) {
      ADD_FAILURE() << "truncated chunk at " << at;
      break;
    }
    const std::uint32_t length = Be32(png.data() + at);
    if (png.size() - at - 12 < length) {
      ADD_FAILURE() << "chunk at " << at << " runs past the end";
      break;
    }
    const std::uint8_t* type = png.data() + at + 4;
    const std::uint32_t crc = Be32(type + 4 + length);
    EXPECT_EQ(crc, crc32(0, type, 4 + length)) << "CRC of the chunk at " << at;
    chunks.push_back(
        {std::string(type, type + 4), std::vector<std::uint8_t>(type + 4, type + 4 + length)});
    at += 12 + length;
  }
  return chunks;
}

TEST(Png, ChunksAreIhdrIdatIendOnly) {
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(EncodePng(*GradientImage(), png));
  const std::vector<Chunk> chunks = ParseChunks(png);
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks.back().type, "IEND");
  EXPECT_TRUE(chunks.back().data.empty());
  for (std::size_t i = 1; i + 1 < chunks.size(); ++i)
    EXPECT_EQ(chunks[i].type, "IDAT") << "chunk " << i;

  const std::vector<std::uint8_t> expected_ihdr = {0, 0, 2, 0, 0, 0, 1, 0x80, 8, 2, 0, 0, 0};
  EXPECT_EQ(chunks.front().data, expected_ihdr);  // 512 x 384, 8-bit RGB, not interlaced
}

TEST(Png, IdatInflatesToUnfilteredRowsAtBestCompression) {
  const auto image = GradientImage();
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(EncodePng(*image, png));
  std::vector<std::uint8_t> zdata;
  for (const Chunk& chunk : ParseChunks(png)) {
    if (chunk.type == "IDAT") zdata.insert(zdata.end(), chunk.data.begin(), chunk.data.end());
  }
  ASSERT_GE(zdata.size(), 2u);
  EXPECT_EQ(zdata[1] >> 6, 3) << "zlib header does not say level 9";

  constexpr std::size_t kRow = 1 + kImageStride;
  std::vector<std::uint8_t> raw(kRow * kImageHeight + 1);  // one spare byte shows excess data
  uLongf raw_size = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &raw_size, zdata.data(), zdata.size()), Z_OK);
  ASSERT_EQ(raw_size, kRow * kImageHeight);
  for (int y = 0; y < kImageHeight; ++y) {
    const std::uint8_t* row = raw.data() + y * kRow;
    EXPECT_EQ(row[0], 0) << "filter of row " << y;
    EXPECT_EQ(std::memcmp(row + 1, image->pixels.data() + y * kImageStride, kImageStride), 0)
        << "pixels of row " << y;
  }
}

// libpng's own reader as the oracle, on the bytes of a buffer used twice:
// the second export must not carry anything of the first.
TEST(Png, LibpngReadsBackEachExportIntoAReusedBuffer) {
  std::vector<std::uint8_t> png;
  for (int seed : {0, 77}) {
    const auto image = GradientImage(seed);
    ASSERT_TRUE(EncodePng(*image, png)) << "seed " << seed;

    png_image read{};
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&read, png.data(), png.size())) << read.message;
    EXPECT_EQ(read.width, 512u);
    EXPECT_EQ(read.height, 384u);
    read.format = PNG_FORMAT_RGB;
    ASSERT_EQ(PNG_IMAGE_SIZE(read), kImageBytes);
    std::vector<std::uint8_t> pixels(kImageBytes);
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr)) << read.message;
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), image->pixels.begin())) << "seed " << seed;

    std::vector<std::uint8_t> fresh;
    ASSERT_TRUE(EncodePng(*image, fresh));
    EXPECT_EQ(png, fresh) << "seed " << seed;
  }
}

}  // namespace
}  // namespace quorvane
