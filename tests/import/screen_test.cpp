// Spectrum screens drawn in their own bitmap, converted by what they show.
#include "import/screen.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "import/colour.hpp"

namespace quorvane {
namespace {

using Screen = std::array<std::uint8_t, kScreenFileSize>;

// Every line of cell `n` holds `bits`.
void FillCell(Screen& screen, int n, std::uint8_t bits, std::uint8_t attribute) {
  for (int line = 0; line < 8; ++line)
    screen[BitmapLineOffset(8 * (n / kColumns) + line) + n % kColumns] = bits;
  screen[kAttributeOffset + n] = attribute;
}

TEST(ScreenCellColours, InkAndPaperMixByTheirPixelCountsInLinearLight) {
  Screen screen{};
  const double normal = SrgbToLinear(192 / 255.0), bright = 1;
  struct Case {
    std::uint8_t bits, attribute;
    LinearRgb colour;
  };
  const Case cases[] = {
      {0xFF, 0x02, {normal, 0, 0}},                          // all ink: red
      {0x00, 0x02, {0, 0, 0}},                               // all paper: black
      {0xC0, 0x7A, {bright, bright * 0.75, bright * 0.75}},  // bright red on white, a quarter ink
      {0x0F, 0xB8, {normal / 2, normal / 2, normal / 2}},    // black on white, flash ignored
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    FillCell(screen, int(i), cases[i].bits, cases[i].attribute);
  CellColours cells;
  ScreenCellColours(screen, cells);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_NEAR(cells[i].r, cases[i].colour.r, 1e-12) << i;
    EXPECT_NEAR(cells[i].g, cases[i].colour.g, 1e-12) << i;
    EXPECT_NEAR(cells[i].b, cases[i].colour.b, 1e-12) << i;
  }
}

// Cells that show one solid Spectrum colour, in ink or in paper, take the
// row of that colour alone; a half-and-half cell the row of its ink and paper.
TEST(ImportScreen, SolidCellsTakeTheirColoursRow) {
  Screen screen{};
  for (int n = 0; n < kCellCount; ++n) {
    switch (n % 3) {
      case 0:
        FillCell(screen, n, 0xFF, 0x3A);  // red ink on white paper, all ink
        break;
      case 1:
        FillCell(screen, n, 0x00, 0x3A);  // the same, all paper
        break;
      default:
        FillCell(screen, n, n % 2 ? 0xAA : 0x55, 0x60);  // bright black on green, half each
    }
  }
  ImportOptions options;
  options.match = Match::Zx;  // the mixes the checkerboard rows show
  const Picture picture = ImportScreen(screen, options);
  for (int n = 0; n < kCellCount; ++n) {
    const int expected = n % 3 == 0 ? 14 : n % 3 == 1 ? 10 : 33;
    ASSERT_EQ(picture.IndexAt(n), expected) << n;
  }
}

}  // namespace
}  // namespace quorvane
