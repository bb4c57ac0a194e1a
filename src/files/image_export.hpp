#pragma once

#include <cstdint>
#include <vector>

#include "render/render.hpp"

namespace quorvane {

inline constexpr std::size_t kBmpFileSize = 589878;

// An uncompressed 24-bit Windows bitmap, bottom row first.
std::vector<std::uint8_t> EncodeBmp(const RgbImage& image);

// PNG through libpng: IHDR, IDAT, IEND only, filter None, zlib level 9.
// Replaces `out` with the file's bytes, keeping its capacity; false when
// libpng reports an error.
bool EncodePng(const RgbImage& image, std::vector<std::uint8_t>& out);

// The same PNG of any size: `rgb` holds width x height pixels, red, green,
// blue, top row first, with no padding between rows.
bool EncodePngRgb(const std::uint8_t* rgb, int width, int height, std::vector<std::uint8_t>& out);

}  // namespace quorvane
