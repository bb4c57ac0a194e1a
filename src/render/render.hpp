#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

// The two views; the values are the numbers of the View menu commands.
enum class View : int { Zx = 4, Flat53c = 5 };

struct CanvasOverlay {
  bool grid = false;
  // Pointer position of the canvas event being handled, (0, 0) otherwise;
  // the cursor box frames the cell under it.
  double pointer_x = 0;
  double pointer_y = 0;
};

// Redraws the whole picture into the image in the given view.
void RenderImagePass(const Picture& picture, View view, RgbImage& image);

// Copies the image into the canvas and draws the grid and the cursor box on
// top. The image itself never gets either, so exports never show them.
void ComposeCanvas(const RgbImage& image, const CanvasOverlay& overlay, RgbImage& canvas);

// Both passes: what every change to the picture, view or grid is shown by.
inline void RenderPicture(const Picture& picture, View view, const CanvasOverlay& overlay,
                          RgbImage& image, RgbImage& canvas) {
  RenderImagePass(picture, view, image);
  ComposeCanvas(image, overlay, canvas);
}

}  // namespace quorvane
