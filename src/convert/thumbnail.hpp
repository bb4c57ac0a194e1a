#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/convert.hpp"
#include "render/render.hpp"

namespace quorvane::convert {

// An RGB image of any size, red, green, blue per pixel, top row first.
struct SmallImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// The largest long side a thumbnail gets: the editor's own image size.
inline constexpr int kMaxThumbnailSize = kImageWidth;

// The 512 x 384 image scaled by area in linear light to min(size, 512)
// pixels wide, 4:3. Every 2 x 2 block of Spectrum pixels (4 x 4 image pixels)
// is averaged first, the smallest block in which the checkerboard holds ink
// and paper equally, so a checkerboard becomes its mixed colour at every
// size, with no beat between its period and the scale.
SmallImage ScaleForThumbnail(const RgbImage& image, int size);

// Reads `input` (a picture, a screen, a tape or an image), renders it as a
// Spectrum shows it and writes it to `output` as a PNG of at most `size`
// pixels on its long side. Appends the lines for stderr on failure.
bool WriteThumbnail(const std::string& input, InputKind kind, int size, const std::string& output,
                    const Settings& settings, std::string& messages);

}  // namespace quorvane::convert
