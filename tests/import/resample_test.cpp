// Placing decoded pixels into cells: whole-cell framing and the crop.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/import.hpp"

namespace quorvane {
namespace {

DecodedImage Flat(int width, int height, std::uint8_t value) {
  DecodedImage image{width, height,
                     std::vector<std::uint8_t>(std::size_t(4) * width * height, value)};
  return image;
}

TEST(ResampleFit, PadsByWholeCellsAndMarksThem) {
  struct Case {
    int width, height;
    int first_column, end_column, first_row, end_row;  // the picture's cells
  };
  const Case cases[] = {
      {64, 48, 0, 32, 0, 24},                             // the screen's shape: no padding
      {300, 170, 0, 32, 3, 21},                           // 18.1 cells tall: 18
      {1000, 333, 0, 32, 6, 17},                          // 10.7 cells tall: 11, the odd cell below
      {170, 300, 9, 23, 0, 24},                           // 13.6 cells wide: 14
      {1, 1, 4, 28, 0, 24},      {10000, 1, 0, 0, 0, 0},  // thinner than half a cell: nothing shows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    ImportOptions options;
    options.fit = Fit::Fit;
    CellColours cells;
    CellMask padding;
    padding.fill(false);
    ResampleToCells(Flat(c.width, c.height, 255), options, cells, padding);
    int wrong = 0;
    for (int n = 0; n < kCellCount; ++n) {
      const int column = n % kColumns, row = n / kColumns;
      const bool picture = column >= c.first_column && column < c.end_column &&
                           row >= c.first_row && row < c.end_row;
      // White all the way to the edge, and black (row 0) padding beside it.
      const double expected = picture ? 1.0 : 0.0;
      if ((padding[n] == picture || std::abs(cells[n].r - expected) > 1e-5 ||
           std::abs(cells[n].b - expected) > 1e-5) &&
          wrong++ < 4)
        ADD_FAILURE() << "cell " << n << ": " << cells[n].r << (padding[n] ? ", padding" : "");
    }
  }
}

TEST(ResampleCrop, KeepsTheRectangleBeforeTheFit) {
  // 4 x 2 blocks of 8 pixels, block n of grey 20 * n + 20.
  DecodedImage image = Flat(32, 16, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x)
      for (int k = 0; k < 4; ++k)
        image.rgba[4 * (32 * y + x) + k] =
            k == 3 ? 255 : std::uint8_t(20 * (4 * (y / 8) + x / 8) + 20);
  struct Case {
    Crop crop;
    std::vector<int> blocks;  // left to right, as they fill the screen
  };
  const Case cases[] = {
      {{16, 8, 8, 0}, {1, 2}},      // the middle two of the top row
      {{100, 100, 16, 8}, {6, 7}},  // cut off at the image's edge
      {{8, 16, 24, 0}, {3, 7}},     // the right column: one block above the other
  };
  for (const Case& c : cases) {
    ImportOptions options;
    options.fit = Fit::Stretch;
    options.crop = c.crop;
    CellColours cells;
    CellMask padding;
    ResampleToCells(image, options, cells, padding);
    const bool column = c.crop.width == 8;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      const int n = column ? int(i) * 12 * kColumns + 5 : int(i) * 16 + 5 * kColumns + 3;
      const double v = (20.0 * c.blocks[i] + 20) / 255;
      const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
      EXPECT_NEAR(cells[n].g, linear, 1e-5) << "block " << c.blocks[i];
      EXPECT_FALSE(padding[n]);
    }
  }

  CellResampler beside(Fit::Fit, Crop{10, 10, 40, 0});
  std::string error;
  EXPECT_FALSE(beside.Start(32, 16, 1, 4, error));
  EXPECT_NE(error.find("outside the image"), std::string::npos) << error;
}

TEST(ResampleCrop, ParsesGeometry) {
  struct Case {
    const char* text;
    bool ok;
    Crop crop;
  };
  const Case cases[] = {
      {"16x8+8+2", true, {16, 8, 8, 2}},
      {"640x480", true, {640, 480, 0, 0}},
      {"1x1+0+0", true, {1, 1, 0, 0}},
      {"0x8+1+1", false, {}},
      {"16x0", false, {}},
      {"16x8+", false, {}},
      {"16x8+1", false, {}},
      {"x8+1+1", false, {}},
      {"16x8-1-1", false, {}},
      {"16x8+1+1 ", false, {}},
      {"999999999999x1", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    Crop crop{-1, -1, -1, -1};
    EXPECT_EQ(ParseCrop(c.text, crop), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(crop.width, c.crop.width) << c.text;
      EXPECT_EQ(crop.height, c.crop.height) << c.text;
      EXPECT_EQ(crop.x, c.crop.x) << c.text;
      EXPECT_EQ(crop.y, c.crop.y) << c.text;
    }
  }
}

}  // namespace
}  // namespace quorvane
