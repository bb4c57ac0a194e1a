#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "model/picture.hpp"

namespace quorvane {

inline constexpr int kImageWidth = 512;
inline constexpr int kImageHeight = 384;
inline constexpr int kImageStride = kImageWidth * 3;
inline constexpr std::size_t kImageBytes = std::size_t(kImageStride) * kImageHeight;

// A 512 x 384 24-bit image, top row first, each pixel red, green, blue.
struct RgbImage {
  std::array<std::uint8_t, kImageBytes> pixels;

  const std::uint8_t* Pixel(int x, int y) const { return pixels.data() + y * kImageStride + 3 * x; }
};

// The two views: "ZX", as the Spectrum shows the picture, and the flat "53c" cells.
enum class View { Zx, Flat53c };

struct CanvasOverlay {
  bool grid = false;
  // Pointer position of the canvas event being handled, (0, 0) otherwise;
  // the cursor box frames the cell under it.
  double pointer_x = 0;
  double pointer_y = 0;
};

// Redraws the whole picture into the image in the given view.
void RenderImagePass(const Picture& picture, View view, RgbImage& image);

// The canvas as the screen's backing store holds it (Qt's Format_RGB32): one
// 32-bit word 0xffRRGGBB per pixel, top row first.
inline constexpr int kCanvasStride = kImageWidth * 4;

struct CanvasImage {
  std::array<std::uint32_t, std::size_t(kImageWidth) * kImageHeight> pixels;

  std::uint32_t Pixel(int x, int y) const { return pixels[std::size_t(y) * kImageWidth + x]; }
};

// A block of cells, in cell units.
struct CellRect {
  int column = 0;
  int row = 0;
  int columns = 0;
  int rows = 0;
  friend constexpr bool operator==(const CellRect&, const CellRect&) = default;
};

// Both passes, cell by cell: it keeps what each cell was last drawn from (its
// palette index, or its attribute and bitmap bytes, and whether the grid and
// the cursor box are on it) and redraws, in the image and in the canvas,
// only the cells where that differs. The pixels always equal those of a full
// RenderPicture of the same state; a move that changes nothing draws nothing.
class CanvasRenderer {
 public:
  // Returns the cells whose canvas pixels changed, as few blocks as the rows
  // allow; all of them after Invalidate or a change of view or grid.
  std::span<const CellRect> Render(const Picture& picture, View view, const CanvasOverlay& overlay,
                                   RgbImage& image, CanvasImage& canvas);
  // The next Render redraws every cell.
  void Invalidate() { valid_ = false; }

 private:
  // Marks the cells of one cell row whose inputs differ from the copies.
  std::uint32_t ChangedColumns(const Picture& picture, View view, int row) const;
  void KeepSources(const Picture& picture, View view, int row);
  void CollectChanged();

  bool valid_ = false;
  View view_ = View::Flat53c;
  bool grid_ = false;
  int box_cell_ = -1;  // cell number of the cursor box, -1 when it is off the grid
  // Copies of what the cells were last drawn from: the palette indices in
  // the "53c" view, the bitmap and the attributes in the "ZX" view.
  std::array<std::uint8_t, kCellCount> drawn_indices_{};
  std::array<std::uint8_t, kBitmapSize> drawn_bitmap_{};
  std::array<std::uint8_t, kCellCount> drawn_attributes_{};
  std::array<std::uint32_t, kRows> changed_{};  // bit c of row r: cell (c, r) was drawn again
  std::array<CellRect, kCellCount> rects_{};
  int rect_count_ = 0;
};

}  // namespace quorvane
