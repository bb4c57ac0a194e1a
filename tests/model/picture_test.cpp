#include "model/picture.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Bit of the bitmap at screen pixel (x, y), 1 = ink.
int PixelBit(const Picture& p, int x, int y) {
  return (p.ScreenImage[BitmapLineOffset(y) + x / 8] >> (7 - x % 8)) & 1;
}

TEST(Picture, FreshPictureIsBlackOverACheckerboard) {
  Picture p;
  EXPECT_EQ(p.ScreenImage[0], 0x55);
  EXPECT_EQ(p.ScreenImage[256], 0xAA);
  EXPECT_EQ(p.ScreenImage[2048], 0x55);
  EXPECT_EQ(p.ScreenImage[6143], 0xAA);
  for (std::size_t i = kAttributeOffset; i < kScreenImageSize; ++i)
    ASSERT_EQ(p.ScreenImage[i], 0) << i;
  for (std::uint8_t index : p.IndexGrid) ASSERT_EQ(index, 0);
  // Ink exactly where x + y is odd, over the whole screen.
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 256; ++x) ASSERT_EQ(PixelBit(p, x, y), (x + y) & 1) << x << "," << y;
}

TEST(Picture, SetCellWritesBothHalvesOfOneCellOnly) {
  struct Case {
    int colour, column, row;
    std::uint8_t attribute;
  };
  const Case cases[] = {{11, 0, 0, 0x7F}, {3, 0, 0, 0x0E}, {20, 31, 23, 0x56}, {71, 5, 7, 0x53}};
  for (const Case& c : cases) {
    Picture p;
    const Picture before = p;
    p.SetCurrentColour(c.colour);
    p.SetCell(c.column, c.row);
    const int n = 32 * c.row + c.column;
    EXPECT_EQ(p.IndexGrid[n], c.colour);
    EXPECT_EQ(p.ScreenImage[kAttributeOffset + n], c.attribute);
    for (std::size_t i = 0; i < kIndexGridSize; ++i) {
      if (int(i) == n) continue;
      ASSERT_EQ(p.IndexGrid[i], before.IndexGrid[i]) << i;
    }
    for (std::size_t i = 0; i < kScreenImageSize; ++i) {
      if (i == kAttributeOffset + n) continue;
      ASSERT_EQ(p.ScreenImage[i], before.ScreenImage[i]) << i;
    }
  }
}

TEST(Picture, SetCellIgnoresCellsOffTheGrid) {
  const int outside[][2] = {{-1, 0}, {32, 0}, {0, -1}, {0, 24}, {-100000, 5}, {5, 1 << 30}};
  for (auto [column, row] : outside) {
    Picture p;
    p.SetCurrentColour(11);
    const Picture before = p;
    p.SetCell(column, row);
    EXPECT_EQ(p.ScreenImage, before.ScreenImage) << column << "," << row;
    EXPECT_EQ(p.IndexGrid, before.IndexGrid) << column << "," << row;
  }
}

TEST(Picture, CurrentColourStaysAPaletteIndex) {
  Picture p;
  p.SetCurrentColour(71);
  p.SetCurrentColour(72);
  p.SetCurrentColour(-1);
  EXPECT_EQ(p.CurrentColour(), 71);
}

TEST(Picture, NewPicturePaintsEveryCellAndKeepsSnapshots) {
  Picture p;
  p.SetCurrentColour(7);
  p.SetCell(4, 4);
  p.TakeSnapshot();
  const Picture before = p;
  p.SetCurrentColour(20);
  p.NewPicture();
  for (int n = 0; n < kCellCount; ++n) {
    ASSERT_EQ(p.IndexGrid[n], 20);
    ASSERT_EQ(p.ScreenImage[kAttributeOffset + n], 0x56);
  }
  for (std::size_t i = kIndexSnapshotOffset; i < kIndexGridSize; ++i)
    ASSERT_EQ(p.IndexGrid[i], before.IndexGrid[i]);
  for (std::size_t i = 0; i < kBitmapSize; ++i) ASSERT_EQ(p.ScreenImage[i], before.ScreenImage[i]);
  for (std::size_t i = kAttributeSnapshotOffset; i < kScreenImageSize; ++i)
    ASSERT_EQ(p.ScreenImage[i], before.ScreenImage[i]);
}

TEST(Picture, RestoreSnapshotUndoesEverythingSinceTheSnapshotAndCanRepeat) {
  Picture p;
  p.SetCurrentColour(40);
  p.SetCell(1, 1);
  p.TakeSnapshot();
  const Picture snapshot = p;
  for (int i = 0; i < 50; ++i) {
    p.SetCurrentColour(i % 72);
    p.SetCell(i % 32, i % 24);
  }
  p.RestoreSnapshot();
  EXPECT_EQ(p.ScreenImage, snapshot.ScreenImage);
  EXPECT_EQ(p.IndexGrid, snapshot.IndexGrid);
  p.SetCell(9, 9);
  p.RestoreSnapshot();  // the snapshot survives a restore
  EXPECT_EQ(p.IndexGrid, snapshot.IndexGrid);
}

TEST(Cell, PointMapsByTruncationTowardZero) {
  struct Case {
    double x, y;
    Cell cell;
  };
  const Case cases[] = {
      {0, 0, {0, 0}},    {15, 15, {0, 0}},    {511, 383, {31, 23}},
      {-5, 20, {0, 1}},  {-15.9, -1, {0, 0}}, {-16, 20, {-1, 1}},
      {512, 0, {32, 0}}, {-31.5, 0, {-1, 0}}, {1e300, -1e300, {62500000, -62500000}}};
  for (const Case& c : cases) EXPECT_EQ(CellAtPoint(c.x, c.y), c.cell) << c.x << "," << c.y;
}

}  // namespace
}  // namespace quorvane
