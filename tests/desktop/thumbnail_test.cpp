// The thumbnail's scaling: its size, the mixed colour of a checkerboard at
// every size (no beat with the scale, averaged in linear light) and averages
// by area rather than picking pixels.

#include "convert/thumbnail.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "import/decode.hpp"

namespace quorvane::convert {
namespace {

void Fill(RgbImage& image, auto colour_of) {
  for (int y = 0; y < kImageHeight; ++y)
    for (int x = 0; x < kImageWidth; ++x)
      for (int c = 0; c < 3; ++c) image.pixels[y * kImageStride + 3 * x + c] = colour_of(x, y);
}

int Channel(const SmallImage& small, int x, int y) { return small.rgb[(y * small.width + x) * 3]; }

TEST(Thumbnail, LongSideIsTheSizeAskedUpToTheImageAndTheShapeIsKept) {
  auto image = std::make_unique<RgbImage>();
  Fill(*image, [](int, int) { return 0; });
  const std::pair<int, std::pair<int, int>> cases[] = {
      {1, {1, 1}},      {3, {3, 2}},       {48, {48, 36}},    {100, {100, 75}},
      {128, {128, 96}}, {256, {256, 192}}, {512, {512, 384}}, {1024, {512, 384}},
  };
  for (const auto& [size, dimensions] : cases) {
    const SmallImage small = ScaleForThumbnail(*image, size);
    EXPECT_EQ(small.width, dimensions.first) << "size " << size;
    EXPECT_EQ(small.height, dimensions.second) << "size " << size;
    EXPECT_EQ(small.rgb.size(), std::size_t(small.width) * small.height * 3) << "size " << size;
  }
}

// Black and white Spectrum pixels (2 x 2 image pixels each) in a checkerboard
// mix to half the light: 188 in sRGB, not the 128 of averaging sRGB values.
TEST(Thumbnail, CheckerboardBecomesItsLinearMixAtEverySize) {
  auto image = std::make_unique<RgbImage>();
  Fill(*image, [](int x, int y) { return ((x / 2 + y / 2) % 2) ? 255 : 0; });
  for (int size : {16, 48, 100, 128, 200, 256, 300, 512}) {
    const SmallImage small = ScaleForThumbnail(*image, size);
    int lowest = 255, highest = 0;
    for (std::size_t i = 0; i < small.rgb.size(); ++i) {
      lowest = std::min<int>(lowest, small.rgb[i]);
      highest = std::max<int>(highest, small.rgb[i]);
    }
    EXPECT_GE(lowest, 187) << "size " << size;
    EXPECT_LE(highest, 189) << "size " << size;
  }
}

// Left half black, right half white, 3 pixels wide: the middle pixel covers
// both halves equally, so it is their mix, not one of them.
TEST(Thumbnail, PixelsAreAreaAverages) {
  auto image = std::make_unique<RgbImage>();
  Fill(*image, [](int x, int) { return x < kImageWidth / 2 ? 0 : 255; });
  const SmallImage small = ScaleForThumbnail(*image, 3);
  ASSERT_EQ(small.width, 3);
  for (int y = 0; y < small.height; ++y) {
    EXPECT_EQ(Channel(small, 0, y), 0);
    EXPECT_NEAR(Channel(small, 1, y), 188, 1);
    EXPECT_EQ(Channel(small, 2, y), 255);
  }
}

// An ordinary Spectrum screen, its picture in the bitmap: the thumbnail shows
// what the Spectrum shows, not the attributes' checkerboard mixes. Top half
// all ink (black), bottom half all paper (white); as a screen and on a tape.
TEST(Thumbnail, ScreenWithItsOwnBitmapShowsThatBitmap) {
  std::vector<std::uint8_t> screen(6912, 0);
  // Display file thirds: the top two of the three hold rows 0-127.
  std::fill(screen.begin(), screen.begin() + 2048 + 1024, std::uint8_t{0xFF});
  std::fill(screen.begin() + 6144, screen.end(), std::uint8_t{0x38});  // paper white, ink black
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quorvane-thumb-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string scr = (dir / "screen.scr").string(), png = (dir / "screen.png").string();
  std::ofstream(scr, std::ios::binary)
      .write(reinterpret_cast<const char*>(screen.data()), std::streamsize(screen.size()));
  std::string messages;
  ASSERT_TRUE(WriteThumbnail(scr, InputKind::Scr, 512, png, Settings{}, messages)) << messages;
  EXPECT_EQ(messages, "");
  std::ifstream file(png, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  DecodedImage image;
  std::string error;
  ASSERT_TRUE(DecodeImage(bytes, image, error)) << error;
  ASSERT_EQ(image.width, 512);
  auto at = [&](int x, int y) { return int(image.rgba[(std::size_t(y) * image.width + x) * 4]); };
  EXPECT_LT(at(100, 10), 30) << "row 10 should be ink";
  EXPECT_LT(at(400, 180), 30) << "row 180 (Spectrum row 90) should be ink";
  EXPECT_GT(at(100, 300), 150) << "row 300 (Spectrum row 150) should be paper";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorvane::convert
