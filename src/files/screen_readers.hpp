#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "files/formats.hpp"
#include "model/picture.hpp"

namespace quorvane {

// Loads the attributes of a 6912-byte screen (bytes 6144-6911) as LoadAtr
// does; the picture keeps its own bitmap. Returns whether the screen's bitmap
// was the checkerboard, that is whether the picture shows what the screen did.
bool LoadScr(std::span<const std::uint8_t, kScreenFileSize> screen, Picture& picture);
// Whether a screen's bitmap is the checkerboard.
bool HasCheckerboard(std::span<const std::uint8_t, kScreenFileSize> screen);

// The picture a tape loads: the data of the first bytes block of 768 bytes
// loading at 22528 (attributes) or of 6912 bytes loading at 16384 (a screen),
// its header and data blocks whole and their checksums right. An empty span
// and a reason when the tape holds no such block.
std::span<const std::uint8_t> FindTapePicture(std::span<const std::uint8_t> tape,
                                              std::string& error);

}  // namespace quorvane
