#pragma once

#include <cmath>
#include <cstdint>

namespace quorvane {

inline constexpr int kColumns = 32;
inline constexpr int kRows = 24;
inline constexpr int kCellCount = kColumns * kRows;  // 768
inline constexpr int kCellPixels = 16;               // one cell on the canvas

// Columns 0-31 from the left, rows 0-23 from the top. A cell may lie outside
// the grid (a pointer dragged off the canvas).
struct Cell {
  std::int32_t column = 0;
  std::int32_t row = 0;
  friend constexpr bool operator==(Cell, Cell) = default;
};

constexpr bool InGrid(Cell c) {
  return c.column >= 0 && c.column < kColumns && c.row >= 0 && c.row < kRows;
}

constexpr int CellNumber(Cell c) { return kColumns * c.row + c.column; }

// The cell under a canvas pixel: each coordinate divided by 16 and truncated
// toward zero, so -15..-1 still fall in column (or row) 0. Positions are
// clamped far outside any screen first, keeping the conversion defined.
inline Cell CellAtPoint(double x, double y) {
  auto to_cell = [](double v) {
    if (!(v > -1e9)) v = -1e9;  // also catches NaN
    if (v > 1e9) v = 1e9;
    return static_cast<std::int32_t>(std::trunc(v / kCellPixels));
  };
  return Cell{to_cell(x), to_cell(y)};
}

}  // namespace quorvane
