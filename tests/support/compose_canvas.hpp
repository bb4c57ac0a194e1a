#pragma once

// The canvas composed pixel by pixel, as the renderer's contract states it:
// the image copied whole, the grid's lines, then the cursor box. The product
// draws the canvas cell by cell (CanvasRenderer); tests hold it to this.

#include <cstdint>

#include "model/cell.hpp"
#include "render/render.hpp"

namespace quorvane {

namespace compose_detail {

inline void SetPixel(RgbImage& canvas, long long x, long long y, std::uint8_t level) {
  if (x < 0 || x >= kImageWidth || y < 0 || y >= kImageHeight) return;
  std::uint8_t* p = canvas.pixels.data() + y * kImageStride + 3 * x;
  p[0] = p[1] = p[2] = level;
}

}  // namespace compose_detail

// The one-pixel white outline of `cell`'s square; nothing off the canvas.
inline void DrawCursorBox(RgbImage& canvas, Cell cell) {
  const long long left = 16LL * cell.column, top = 16LL * cell.row;
  for (int i = 0; i < 16; ++i) {
    compose_detail::SetPixel(canvas, left + i, top, 255);
    compose_detail::SetPixel(canvas, left + i, top + 15, 255);
    compose_detail::SetPixel(canvas, left, top + i, 255);
    compose_detail::SetPixel(canvas, left + 15, top + i, 255);
  }
}

// Copies the image into the canvas and draws the grid and the cursor box on
// top. The image itself never gets either, so exports never show them.
inline void ComposeCanvas(const RgbImage& image, const CanvasOverlay& overlay, RgbImage& canvas) {
  canvas.pixels = image.pixels;
  if (overlay.grid) {
    // Lines from (16i, 0) to (16i, 384) and from (0, 16i) to (512, 16i), clipped.
    for (int i = 0; i < kColumns; ++i) {
      for (int y = 0; y <= kImageHeight; ++y) compose_detail::SetPixel(canvas, 16 * i, y, 127);
      for (int x = 0; x <= kImageWidth; ++x) compose_detail::SetPixel(canvas, x, 16 * i, 127);
    }
  }
  DrawCursorBox(canvas, CellAtPoint(overlay.pointer_x, overlay.pointer_y));
}

// Both passes: what a full redraw of the picture, view or grid shows.
inline void RenderPicture(const Picture& picture, View view, const CanvasOverlay& overlay,
                          RgbImage& image, RgbImage& canvas) {
  RenderImagePass(picture, view, image);
  ComposeCanvas(image, overlay, canvas);
}

}  // namespace quorvane
