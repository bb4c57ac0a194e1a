#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "import/decode.hpp"

namespace quorvane {

// GIF (first frame), BMP, TGA and binary PNM through stb_image. The size
// comes from the header alone, so it can be checked before decoding.
bool StbImageSize(std::span<const std::uint8_t> bytes, int& width, int& height, std::string& error);
bool StbDecode(std::span<const std::uint8_t> bytes, DecodedImage& image, std::string& error);

}  // namespace quorvane
