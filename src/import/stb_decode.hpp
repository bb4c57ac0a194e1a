#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "import/decode.hpp"

namespace quorvane {

// GIF (first frame), BMP, TGA and binary PNM through stb_image, into `sink`.
// The header is checked first: its size against the limits, and the bytes
// the pixels need against the file's length.
bool StbDecodeRows(std::span<const std::uint8_t> bytes, RowSink& sink, std::string& error);

}  // namespace quorvane
