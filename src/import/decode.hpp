#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvane {

// Limits checked from the header, before any pixel memory is allocated, so
// that a hostile header cannot ask for gigabytes: 64 Mi pixels of RGBA is
// 256 MiB, above any camera's photos.
inline constexpr std::int64_t kMaxImagePixels = std::int64_t(1) << 26;
inline constexpr int kMaxImageSide = 1 << 20;
// Larger files are refused before they are read.
inline constexpr std::size_t kMaxImageFileSize = std::size_t(256) << 20;

// Straight (not premultiplied) RGBA, 8 bits per channel, sRGB, top row first.
struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // 4 * width * height bytes
};

// Decodes the first frame of a PNG, JPEG, GIF, BMP, TGA or binary PNM image,
// told apart by content. A damaged, truncated or over-large image gives false
// and a one-line reason; nothing is kept in `image` then.
bool DecodeImage(std::span<const std::uint8_t> bytes, DecodedImage& image, std::string& error);

}  // namespace quorvane
