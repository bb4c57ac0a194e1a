#include "tools/shapes.hpp"

#include <array>
#include <cmath>

namespace quorvane {

namespace {
constexpr std::int16_t Sign(int v) { return static_cast<std::int16_t>((v > 0) - (v < 0)); }
constexpr std::int16_t Abs16(int v) { return static_cast<std::int16_t>(v < 0 ? -v : v); }
}  // namespace

void DrawLine(CellTarget& target, std::int16_t x1, std::int16_t y1, std::int16_t x2,
              std::int16_t y2) {
  const std::int16_t dx = Abs16(std::int16_t(x2 - x1));
  const std::int16_t dy = Abs16(std::int16_t(y2 - y1));
  const std::int16_t sx = Sign(std::int16_t(x2 - x1));
  const std::int16_t sy = Sign(std::int16_t(y2 - y1));
  std::int16_t err = static_cast<std::int16_t>(dx - dy);
  std::int16_t x = x1;
  std::int16_t y = y1;
  for (;;) {
    target.SetCell(x, y);
    if (x == x2 && y == y2) return;
    const std::int16_t e2 = static_cast<std::int16_t>(2 * err);
    if (e2 > -dy) {
      err = static_cast<std::int16_t>(err - dy);
      x = static_cast<std::int16_t>(x + sx);
    }
    if (e2 < dx) {
      err = static_cast<std::int16_t>(err + dx);
      y = static_cast<std::int16_t>(y + sy);
    }
  }
}

void DrawCircle(CellTarget& target, std::int32_t cx, std::int32_t cy, std::int32_t radius) {
  // One quadrant walked from (-radius, 0) towards (0, radius); each point is
  // painted in four quarter-turned copies. The error term starts at 0.
  std::int32_t x = -radius;
  std::int32_t y = 0;
  std::int32_t err = 0;
  while (x < 0) {
    target.SetCell(cx - x, cy + y);
    target.SetCell(cx - y, cy - x);
    target.SetCell(cx + x, cy - y);
    target.SetCell(cx + y, cy + x);
    const std::int32_t t = err;
    if (t <= y) {
      ++y;
      err += 2 * y + 1;
    }
    if (t > x || err > y) {
      ++x;
      err += 2 * x + 1;
    }
  }
}

void FloodFill(Picture& picture, std::int32_t column, std::int32_t row, std::int32_t target) {
  if (column < 0 || column >= kColumns || row < 0 || row >= kRows) return;
  if (target == picture.CurrentColour() || picture.IndexGrid[CellNumber({column, row})] != target)
    return;
  // Depth-first with an explicit stack in the order up, down, left, right,
  // which paints exactly the cells the recursive form does. Each cell is
  // pushed at most once because it is painted as it is pushed.
  std::array<Cell, kCellCount> stack;
  int depth = 0;
  auto visit = [&](std::int32_t c, std::int32_t r) {
    picture.SetCell(c, r);
    stack[depth++] = Cell{c, r};
  };
  auto holds_target = [&](std::int32_t c, std::int32_t r) {
    return picture.IndexGrid[CellNumber({c, r})] == target;
  };
  visit(column, row);
  while (depth > 0) {
    const Cell cell = stack[depth - 1];
    if (cell.row > 0 && holds_target(cell.column, cell.row - 1)) {
      visit(cell.column, cell.row - 1);
    } else if (cell.row < kRows - 1 && holds_target(cell.column, cell.row + 1)) {
      visit(cell.column, cell.row + 1);
    } else if (cell.column > 0 && holds_target(cell.column - 1, cell.row)) {
      visit(cell.column - 1, cell.row);
    } else if (cell.column < kColumns - 1 && holds_target(cell.column + 1, cell.row)) {
      visit(cell.column + 1, cell.row);
    } else {
      --depth;
    }
  }
}

std::int32_t CircleRadius(Cell centre, Cell on_circle) {
  const double dx = double(centre.column) - on_circle.column;
  const double dy = double(centre.row) - on_circle.row;
  auto r = static_cast<std::int64_t>(std::sqrt(dx * dx + dy * dy));
  // Guard the double rounding at the edges: r*r <= d < (r+1)^2 exactly.
  const auto d = static_cast<std::int64_t>(dx * dx + dy * dy);
  while (r * r > d) --r;
  while ((r + 1) * (r + 1) <= d) ++r;
  return static_cast<std::int32_t>(r);
}

}  // namespace quorvane
