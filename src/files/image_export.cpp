#include "files/image_export.hpp"

#include <png.h>

#include <csetjmp>
#include <new>

namespace quorvane {

namespace {

constexpr std::uint32_t kBmpHeaderSize = 54;

void PutLe16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// libpng's write callback. An allocation failure must not unwind through
// libpng's C frames, so it becomes a libpng error, which long-jumps back to Encode.
void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  bool appended = true;
  try {
    out->insert(out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    appended = false;
  }
  if (!appended) png_error(png, "out of memory");
}

// Without a flush callback libpng would fflush() the io pointer, which is not a FILE.
void FlushNothing(png_structp) {}

// Kept free of C++ objects with destructors: a libpng error long-jumps out of
// the calls below, straight back to the setjmp.
bool WritePng(png_structp png, png_infop info, const std::uint8_t* rgb, int width, int height,
              std::vector<std::uint8_t>& out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &out, AppendToVector, FlushNothing);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The image is already red, green, blue and top row first, as PNG wants it.
  for (int y = 0; y < height; ++y) png_write_row(png, rgb + std::size_t(y) * width * 3);
  png_write_end(png, info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> EncodeBmp(const RgbImage& image) {
  std::vector<std::uint8_t> file(kBmpFileSize);
  std::uint8_t* h = file.data();
  h[0] = 'B';
  h[1] = 'M';
  PutLe32(h + 2, kBmpFileSize);
  PutLe32(h + 10, kBmpHeaderSize);
  PutLe32(h + 14, 40);  // BITMAPINFOHEADER
  PutLe32(h + 18, kImageWidth);
  PutLe32(h + 22, kImageHeight);  // positive: bottom row first
  PutLe16(h + 26, 1);
  PutLe16(h + 28, 24);
  PutLe32(h + 34, static_cast<std::uint32_t>(kImageBytes));
  // Compression (BI_RGB), resolutions and colour counts stay 0.

  // Rows are 1536 bytes, a multiple of 4, so there is no padding.
  std::uint8_t* out = h + kBmpHeaderSize;
  for (int y = kImageHeight - 1; y >= 0; --y) {
    const std::uint8_t* in = image.pixels.data() + y * kImageStride;
    for (int x = 0; x < kImageWidth; ++x, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  return file;
}

bool EncodePng(const RgbImage& image, std::vector<std::uint8_t>& out) {
  return EncodePngRgb(image.pixels.data(), kImageWidth, kImageHeight, out);
}

bool EncodePngRgb(const std::uint8_t* rgb, int width, int height, std::vector<std::uint8_t>& out) {
  out.clear();  // keeps the capacity of the last export
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  const bool ok = WritePng(png, info, rgb, width, height, out);
  png_destroy_write_struct(&png, &info);
  if (!ok) out.clear();
  return ok;
}

}  // namespace quorvane
