#include "convert/budget.hpp"

// jpeglib.h needs size_t and FILE declared first.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../support/jpeg_writer.hpp"
#include "import/decode.hpp"

namespace quorvane::convert {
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

// Reservations in the order asked: one larger than the budget waits for the
// whole of it, and those asked after it wait behind it even where they fit.
TEST(MemoryBudget, LargeReservationsRunAloneAndAreNotOvertaken) {
  MemoryBudget budget(100);
  const std::uint64_t held = budget.Reserve(60);
  std::atomic<int> step{0}, large_at{-1}, small_at{-1};
  const auto wait_for = [](auto done) {
    for (int i = 0; i < 5000 && !done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  std::jthread large([&] {
    const std::uint64_t got = budget.Reserve(1000);
    large_at = step++;
    EXPECT_EQ(got, 100u);
    budget.Release(got);
  });
  wait_for([&] { return budget.Waiting() == 1 || large_at != -1; });
  EXPECT_EQ(large_at, -1) << "the large one ran beside 60 held bytes";
  std::jthread small([&] {
    const std::uint64_t got = budget.Reserve(10);
    small_at = step++;
    budget.Release(got);
  });
  wait_for([&] { return budget.Waiting() == 2 || small_at != -1; });
  EXPECT_EQ(small_at, -1) << "the small one overtook the large one waiting";
  budget.Release(held);
  large.join();
  small.join();
  EXPECT_EQ(large_at, 0);
  EXPECT_EQ(small_at, 1);
  EXPECT_EQ(budget.Reserve(100), 100u);  // everything was given back
}

}  // namespace
}  // namespace quorvane::convert
