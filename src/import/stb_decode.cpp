#include "import/stb_decode.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

// Only the formats libpng and libjpeg do not cover; no file access, no HDR.
// The side limit is stb's own second line of defence behind the caller's.
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PNM
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS (1 << 20)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace quorvane {

namespace {

bool FitsInt(std::span<const std::uint8_t> bytes, std::string& error) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    error = "file too large";
    return false;
  }
  return true;
}

std::string Reason() {
  const char* reason = stbi_failure_reason();
  return std::string("not a PNG, JPEG, GIF, BMP, TGA or PNM image") +
         (reason ? std::string(" (") + reason + ")" : std::string());
}

}  // namespace

bool StbImageSize(std::span<const std::uint8_t> bytes, int& width, int& height,
                  std::string& error) {
  if (!FitsInt(bytes, error)) return false;
  int channels = 0;
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                             &channels)) {
    error = Reason();
    return false;
  }
  return true;
}

bool StbDecode(std::span<const std::uint8_t> bytes, DecodedImage& image, std::string& error) {
  if (!FitsInt(bytes, error)) return false;
  // Decoded in the file's own channels: asking stb for four makes its 16-bit
  // PNM path convert with the 8-bit routine and write past its buffer.
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                            &channels, 0),
      stbi_image_free);
  if (!pixels) {
    error = Reason();
    return false;
  }
  if (channels < 1 || channels > 4) {
    error = "unsupported number of channels";
    return false;
  }
  const std::size_t count = std::size_t(width) * height;
  image.width = width;
  image.height = height;
  image.rgba.resize(4 * count);
  const stbi_uc* in = pixels.get();
  std::uint8_t* out = image.rgba.data();
  for (std::size_t i = 0; i < count; ++i, in += channels, out += 4) {
    const bool grey = channels < 3;
    out[0] = in[0];
    out[1] = grey ? in[0] : in[1];
    out[2] = grey ? in[0] : in[2];
    out[3] = channels == 2 ? in[1] : channels == 4 ? in[3] : 255;
  }
  return true;
}

}  // namespace quorvane
