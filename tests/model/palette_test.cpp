#include "model/palette.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quorvane {
namespace {

// Channel level of a ZX colour bit, as a Spectrum shows it.
int Level(int colour, int bit, bool bright) {
  return (colour >> bit) & 1 ? (bright ? 255 : 192) : 0;
}

TEST(Palette, RowsAreExactlyTheFlashFreeCombinationsWithInkNotBelowPaper) {
  std::set<std::uint32_t> attributes;
  for (const PaletteEntry& e : Palette) {
    const auto a = static_cast<Attribute>(e.attribute);
    EXPECT_LT(e.attribute, 128u);
    EXPECT_GE(InkOf(a), PaperOf(a)) << "attribute " << e.attribute;
    attributes.insert(e.attribute);
  }
  EXPECT_EQ(attributes.size(), 72u) << "attributes must be unique";
  // 36 unordered ink/paper pairs, each once plain and once bright.
  for (int bright = 0; bright < 2; ++bright)
    for (int ink = 0; ink < 8; ++ink)
      for (int paper = 0; paper <= ink; ++paper)
        EXPECT_TRUE(attributes.count(std::uint32_t(bright << 6 | paper << 3 | ink)))
            << "ink " << ink << " paper " << paper << " bright " << bright;
}

TEST(Palette, DisplayColourIsTheFlooredAverageOfInkAndPaperLevels) {
  for (int i = 0; i < kPaletteSize; ++i) {
    const auto a = static_cast<Attribute>(Palette[i].attribute);
    const bool bright = BrightOf(a);
    // Green is bit 2, red bit 1, blue bit 0 of a ZX colour number.
    const int red = (Level(InkOf(a), 1, bright) + Level(PaperOf(a), 1, bright)) / 2;
    const int green = (Level(InkOf(a), 2, bright) + Level(PaperOf(a), 2, bright)) / 2;
    const int blue = (Level(InkOf(a), 0, bright) + Level(PaperOf(a), 0, bright)) / 2;
    EXPECT_EQ(RedOf(Palette[i].colour), red) << "row " << i;
    EXPECT_EQ(GreenOf(Palette[i].colour), green) << "row " << i;
    EXPECT_EQ(BlueOf(Palette[i].colour), blue) << "row " << i;
    EXPECT_EQ(Palette[i].colour >> 24, 0u);
  }
}

TEST(Palette, HasFiftyThreeDistinctColoursSharedByTheListedRows) {
  std::set<std::uint32_t> colours;
  for (const PaletteEntry& e : Palette) colours.insert(e.colour);
  EXPECT_EQ(colours.size(), 53u);
  const int shared[][2] = {{0, 1},   {2, 5},   {6, 9},   {16, 17}, {18, 19},
                           {22, 23}, {24, 25}, {36, 37}, {38, 39}, {42, 43},
                           {44, 45}, {56, 57}, {58, 59}, {62, 63}, {64, 65}};
  for (auto [first, last] : shared)
    for (int i = first + 1; i <= last; ++i)
      EXPECT_EQ(Palette[i].colour, Palette[first].colour) << i;
}

TEST(Palette, OrderFixesTheFileFormat) {
  struct Row {
    int index;
    std::uint32_t attribute;
    int r, g, b;
  };
  // Spot checks across the table: the order is the meaning of a .53c byte.
  const Row rows[] = {{0, 0x00, 0, 0, 0},    {3, 0x0E, 96, 96, 96},   {11, 0x7F, 255, 255, 255},
                      {12, 0x02, 96, 0, 0},  {20, 0x56, 255, 127, 0}, {36, 0x27, 96, 192, 96},
                      {55, 0x49, 0, 0, 255}, {71, 0x53, 255, 0, 127}};
  for (const Row& row : rows) {
    EXPECT_EQ(Palette[row.index].attribute, row.attribute) << row.index;
    EXPECT_EQ(Palette[row.index].colour, std::uint32_t(row.r | row.g << 8 | row.b << 16))
        << row.index;
  }
}

TEST(Palette, ReverseLookupFindsTheRowOrNone) {
  for (int i = 0; i < kPaletteSize; ++i)
    EXPECT_EQ(PaletteIndexOfAttribute(static_cast<Attribute>(Palette[i].attribute)), i);
  EXPECT_EQ(PaletteIndexOfAttribute(0x38), -1);  // black ink on white paper: ink < paper
  EXPECT_EQ(PaletteIndexOfAttribute(0x80), -1);  // flash
  EXPECT_EQ(PaletteIndexOfAttribute(0xFF), -1);
}

}  // namespace
}  // namespace quorvane
