#include "tools/shapes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace quorvane {
namespace {

using Cells = std::vector<std::pair<int, int>>;

// Records every cell a shape paints, in order, on an unbounded grid.
struct Recorder final : CellTarget {
  Cells cells;
  void SetCell(std::int32_t column, std::int32_t row) override { cells.emplace_back(column, row); }
};

Cells Line(int x1, int y1, int x2, int y2) {
  Recorder r;
  DrawLine(r, std::int16_t(x1), std::int16_t(y1), std::int16_t(x2), std::int16_t(y2));
  return r.cells;
}

Cells Circle(int radius) {
  Recorder r;
  DrawCircle(r, 0, 0, radius);
  return r.cells;
}

TEST(DrawLine, PaintsTheCellsInOrder) {
  struct Case {
    int x1, y1, x2, y2;
    Cells cells;
  };
  const Case cases[] = {
      {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
      {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
      {0, 0, 6, 4, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {6, 4}}},
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {0, 0, 4, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}},
      {0, 0, -3, 5, {{0, 0}, {-1, 1}, {-1, 2}, {-2, 3}, {-2, 4}, {-3, 5}}},
      // The direction decides the cells between the ends.
      {0, 0, 2, 1, {{0, 0}, {1, 0}, {2, 1}}},
      {2, 1, 0, 0, {{2, 1}, {1, 1}, {0, 0}}},
      {3, 1, 3, 1, {{3, 1}}},
      {5, 7, 5, 4, {{5, 7}, {5, 6}, {5, 5}, {5, 4}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Line(c.x1, c.y1, c.x2, c.y2), c.cells)
        << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
}

TEST(DrawLine, PaintsMaxDistancePlusOneCellsBetweenEveryPairOfGridCells) {
  for (int a = 0; a < kCellCount; ++a) {
    for (int b = 0; b < kCellCount; ++b) {
      const int x1 = a % 32, y1 = a / 32, x2 = b % 32, y2 = b / 32;
      const Cells cells = Line(x1, y1, x2, y2);
      const std::size_t expected = std::max(std::abs(x2 - x1), std::abs(y2 - y1)) + 1;
      ASSERT_EQ(cells.size(), expected) << x1 << "," << y1 << " -> " << x2 << "," << y2;
      ASSERT_EQ(cells.front(), std::make_pair(x1, y1));
      ASSERT_EQ(cells.back(), std::make_pair(x2, y2));
      ASSERT_EQ(std::set(cells.begin(), cells.end()).size(), cells.size())
          << "a cell painted twice";
    }
  }
}

TEST(DrawLine, ClipsCellByCellOnThePicture) {
  Picture p;
  p.SetCurrentColour(11);
  DrawLine(p, 30, 0, 35, 0);
  for (int c = 0; c < 32; ++c) EXPECT_EQ(p.IndexGrid[c], c >= 30 ? 11 : 0) << c;
  for (int n = 32; n < kCellCount; ++n) ASSERT_EQ(p.IndexGrid[n], 0);
}

TEST(DrawLine, CoordinatesWrapAsSixteenBitValues) {
  // 65536 + 3 is taken as 3: the rasteriser's arithmetic is 16-bit.
  Recorder r;
  DrawLine(r, std::int16_t(0), std::int16_t(0), static_cast<std::int16_t>(65536 + 3),
           std::int16_t(0));
  EXPECT_EQ(r.cells, (Cells{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
}

TEST(DrawCircle, PaintsTheQuadrantWalkInOrder) {
  EXPECT_EQ(Circle(0), Cells{});
  EXPECT_EQ(Circle(1), (Cells{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}));
  EXPECT_EQ(Circle(2),
            (Cells{{2, 0}, {0, 2}, {-2, 0}, {0, -2}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}}));
  EXPECT_EQ(Circle(3), (Cells{{3, 0},
                              {0, 3},
                              {-3, 0},
                              {0, -3},
                              {2, 1},
                              {-1, 2},
                              {-2, -1},
                              {1, -2},
                              {1, 2},
                              {-2, 1},
                              {-1, -2},
                              {2, -1}}));
}

TEST(DrawCircle, SmallRadiiAreDiamondsAndFiveHasItsAxisEnds) {
  std::set<std::pair<int, int>> diamond;
  for (int c = -4; c <= 4; ++c)
    for (int r = -4; r <= 4; ++r)
      if (std::abs(c) + std::abs(r) == 4) diamond.emplace(c, r);
  const Cells four = Circle(4);
  EXPECT_EQ(std::set(four.begin(), four.end()), diamond);

  std::set<std::pair<int, int>> five;
  const std::vector<std::pair<int, std::vector<int>>> rows = {
      {5, {0}}, {4, {-2, -1, 1, 2}}, {3, {-3, 3}}, {2, {-4, 4}}, {1, {-4, 4}}, {0, {-5, 5}}};
  for (const auto& [row, columns] : rows)
    for (int column : columns) {
      five.emplace(column, row);
      five.emplace(column, -row);
    }
  const Cells cells = Circle(5);
  EXPECT_EQ(cells.size(), 24u);
  EXPECT_EQ(std::set(cells.begin(), cells.end()), five);
}

TEST(DrawCircle, OutlinePropertiesHoldForManyRadii) {
  const std::pair<int, std::size_t> counts[] = {{6, 28}, {7, 36}, {10, 52}};
  for (auto [radius, count] : counts) EXPECT_EQ(Circle(radius).size(), count) << radius;

  for (int radius = 1; radius <= 80; ++radius) {
    const Cells cells = Circle(radius);
    const std::set<std::pair<int, int>> set(cells.begin(), cells.end());
    ASSERT_EQ(set.size(), cells.size()) << "radius " << radius << ": a cell painted twice";
    ASSERT_FALSE(set.count({0, 0})) << radius;
    for (auto [c, r] : cells) {
      ASSERT_LE(c * c + r * r, radius * radius) << radius;
      ASSERT_TRUE(set.count({-r, c})) << "quarter turn, radius " << radius;
      ASSERT_TRUE(set.count({r, c})) << "swap, radius " << radius;
      int neighbours = 0;
      for (int dc = -1; dc <= 1; ++dc)
        for (int dr = -1; dr <= 1; ++dr)
          if ((dc || dr) && set.count({c + dc, r + dr})) ++neighbours;
      ASSERT_GE(neighbours, 2) << "open outline at " << c << "," << r << " radius " << radius;
    }
  }
}

TEST(DrawCircle, ClipsAtTheGridEdges) {
  Picture p;
  p.SetCurrentColour(5);
  DrawCircle(p, 0, 0, 3);
  std::set<int> painted;
  for (int n = 0; n < kCellCount; ++n)
    if (p.IndexGrid[n] == 5) painted.insert(n);
  EXPECT_EQ(painted, (std::set<int>{3, 3 * 32, 32 + 2, 2 * 32 + 1}));
}

TEST(CircleRadius, IsTheLargestIntegerNotAboveTheDistance) {
  struct Case {
    Cell a, b;
    int radius;
  };
  const Case cases[] = {{{10, 10}, {13, 14}, 5},
                        {{0, 0}, {1, 1}, 1},
                        {{0, 0}, {2, 1}, 2},
                        {{4, 4}, {4, 4}, 0},
                        {{0, 0}, {-7, 0}, 7},
                        {{0, 0}, {5, 5}, 7},
                        {{0, 0}, {100000, 100000}, 141421}};
  for (const Case& c : cases) EXPECT_EQ(CircleRadius(c.a, c.b), c.radius);
}

// Fills from (column, row) with the cell's own index as target.
void FillAt(Picture& p, int colour, int column, int row) {
  p.SetCurrentColour(colour);
  FloodFill(p, column, row, p.IndexGrid[32 * row + column]);
}

TEST(FloodFill, FillsTheWholeUniformGrid) {
  Picture p;
  FillAt(p, 5, 17, 9);
  for (int n = 0; n < kCellCount; ++n) {
    ASSERT_EQ(p.IndexGrid[n], 5);
    ASSERT_EQ(p.ScreenImage[kAttributeOffset + n], 0x1C);
  }
}

TEST(FloodFill, DiagonalsDoNotConnect) {
  Picture p;
  p.SetCurrentColour(1);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c)
      if ((r + c) & 1) p.SetCell(c, r);
  const Picture before = p;
  FillAt(p, 9, 0, 0);
  EXPECT_EQ(p.IndexGrid[0], 9);
  for (int n = 1; n < kCellCount; ++n) ASSERT_EQ(p.IndexGrid[n], before.IndexGrid[n]) << n;
}

TEST(FloodFill, ComparesIndicesNotColours) {
  // Rows 2 and 3 share a display colour; a fill of the 2 region stops at 3.
  Picture p;
  p.SetCurrentColour(2);
  p.NewPicture();
  p.SetCurrentColour(3);
  for (int r = 0; r < kRows; ++r)
    for (int c = 16; c < kColumns; ++c) p.SetCell(c, r);
  FillAt(p, 40, 0, 0);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) ASSERT_EQ(p.IndexGrid[32 * r + c], c < 16 ? 40 : 3);
}

TEST(FloodFill, FollowsAWindingRegionAndStopsAtWalls) {
  // A serpentine corridor of index 0 inside walls of index 7: the longest
  // possible path, every corridor cell reached, no wall touched.
  Picture p;
  p.SetCurrentColour(7);
  for (int r = 1; r < kRows; r += 2)
    for (int c = 0; c < kColumns; ++c)
      if (c != ((r / 2) % 2 ? 0 : 31)) p.SetCell(c, r);
  const Picture before = p;
  FillAt(p, 12, 0, 0);
  for (int n = 0; n < kCellCount; ++n)
    ASSERT_EQ(p.IndexGrid[n], before.IndexGrid[n] == 0 ? 12 : 7) << n;
}

TEST(FloodFill, RefusesWhatWouldNeverEnd) {
  Picture p;
  const Picture before = p;
  p.SetCurrentColour(0);
  FloodFill(p, 3, 3, 0);  // target equals the colour
  p.SetCurrentColour(4);
  FloodFill(p, -1, 3, 0);  // off the grid
  FloodFill(p, 3, 3, 9);   // the cell does not hold the target
  EXPECT_EQ(p.IndexGrid, before.IndexGrid);
}

}  // namespace
}  // namespace quorvane
