#pragma once

#include <memory>

#include "model/picture.hpp"
#include "render/render.hpp"

namespace quorvane::bench {

// Every cell a random palette row (fixed seed): no two neighbouring cells
// are likely to share a colour, so no fast path for runs can help.
Picture BusyPicture(unsigned seed = 53);

// The image and a 24-bit canvas, full size, on the heap like the editor's.
struct Frame {
  std::unique_ptr<RgbImage> image = std::make_unique<RgbImage>();
  std::unique_ptr<RgbImage> canvas = std::make_unique<RgbImage>();
};

// Grid on and the cursor box in the middle of the canvas: the most a frame draws.
inline constexpr CanvasOverlay kBusyOverlay{true, 250.0, 180.0};

}  // namespace quorvane::bench
