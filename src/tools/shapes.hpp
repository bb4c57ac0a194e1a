#pragma once

#include <cstdint>

#include "model/cell.hpp"
#include "model/picture.hpp"

namespace quorvane {

// The shape rasterisers work in cells and paint only through SetCell, so they
// are clipped cell by cell and paint in the target's CurrentColour.

// Bresenham from (x1, y1) to (x2, y2), both ends included, in that order. The
// arithmetic is signed 16-bit on purpose: coordinates are taken modulo 2^16.
void DrawLine(CellTarget& target, std::int16_t x1, std::int16_t y1, std::int16_t x2,
              std::int16_t y2);

// Circle outline around (cx, cy); the centre itself is never painted. radius >= 0.
void DrawCircle(CellTarget& target, std::int32_t cx, std::int32_t cy, std::int32_t radius);

// Repaints the 4-connected region of cells whose index equals target that
// contains (column, row). Does nothing when the cell lies off the grid, does
// not hold target, or target equals the CurrentColour (that would never end).
void FloodFill(Picture& picture, std::int32_t column, std::int32_t row, std::int32_t target);

// Radius of a circle from its centre cell to a cell on it: the largest integer
// whose square does not exceed dx^2 + dy^2.
std::int32_t CircleRadius(Cell centre, Cell on_circle);

}  // namespace quorvane
