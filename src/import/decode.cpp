#include "import/decode.hpp"

#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "import/stb_decode.hpp"

namespace quorvane {

namespace {

bool SizeAllowed(std::int64_t width, std::int64_t height, std::string& error) {
  if (width <= 0 || height <= 0) {
    error = "image has no pixels";
    return false;
  }
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
    error = "image too large (" + std::to_string(width) + " x " + std::to_string(height) +
            " pixels; at most " + std::to_string(kMaxImagePixels) + ")";
    return false;
  }
  return true;
}

bool StartsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// libpng's simplified reader: it checks every chunk's CRC, expands palette,
// grey and 16-bit images, and converts to 8-bit sRGB.
bool DecodePng(std::span<const std::uint8_t> bytes, DecodedImage& out, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    error = std::string("PNG: ") + image.message;
    png_image_free(&image);
    return false;
  }
  if (!SizeAllowed(image.width, image.height, error)) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    error = std::string("PNG: ") + image.message;
    png_image_free(&image);
    return false;
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgba = std::move(pixels);
  png_image_free(&image);
  return true;
}

// libjpeg reports errors through a callback that must not return.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegFail(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  info->err->format_message(info, e->message);
  std::longjmp(e->jump, 1);
}

// Warnings are corrupt data (a truncated file, a damaged entropy stream) that
// libjpeg would paper over with grey: they fail the decode instead.
void JpegMessage(j_common_ptr info, int level) {
  if (level < 0) JpegFail(info);
}

// A progressive file can hold any number of scans, each a full pass over the
// image: a few thousand make a hang out of a small file.
constexpr long kMaxJpegScans = 1000;
void JpegProgress(j_common_ptr info) {
  if (!info->is_decompressor) return;
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > kMaxJpegScans) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    std::snprintf(e->message, sizeof e->message, "more than %ld scans", kMaxJpegScans);
    std::longjmp(e->jump, 1);
  }
}

// Adobe's CMYK JPEGs store the channels inverted; this undoes that and mixes
// to RGB the way most viewers do.
void CmykToRgba(const std::uint8_t* cmyk, std::uint8_t* rgba, int width, bool inverted) {
  for (int x = 0; x < width; ++x, cmyk += 4, rgba += 4) {
    const int k = inverted ? cmyk[3] : 255 - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      const int v = inverted ? cmyk[c] : 255 - cmyk[c];
      rgba[c] = static_cast<std::uint8_t>((v * k + 127) / 255);
    }
    rgba[3] = 255;
  }
}

// Kept free of objects with destructors: a libjpeg error long-jumps out of
// the calls below, back to the setjmp.
bool RunJpeg(jpeg_decompress_struct& info, JpegError& err, std::span<const std::uint8_t> bytes,
             std::vector<std::uint8_t>& pixels, std::vector<std::uint8_t>& row, int& width,
             int& height, std::string& error) {
  if (setjmp(err.jump)) return false;
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  if (!SizeAllowed(info.image_width, info.image_height, error)) return false;
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  width = static_cast<int>(info.output_width);
  height = static_cast<int>(info.output_height);
  if (!SizeAllowed(width, height, error)) return false;
  pixels.resize(std::size_t(4) * width * height);
  if (cmyk) row.resize(std::size_t(4) * width);
  while (info.output_scanline < info.output_height) {
    std::uint8_t* out = pixels.data() + std::size_t(4) * width * info.output_scanline;
    JSAMPROW target = cmyk ? row.data() : out;
    jpeg_read_scanlines(&info, &target, 1);
    if (cmyk) CmykToRgba(row.data(), out, width, info.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&info);
  return true;
}

bool DecodeJpeg(std::span<const std::uint8_t> bytes, DecodedImage& out, std::string& error) {
  jpeg_decompress_struct info;
  JpegError err;
  err.message[0] = '\0';
  info.err = jpeg_std_error(&err.manager);
  err.manager.error_exit = JpegFail;
  err.manager.emit_message = JpegMessage;
  jpeg_progress_mgr progress;
  progress.progress_monitor = JpegProgress;
  jpeg_create_decompress(&info);
  info.progress = &progress;
  std::vector<std::uint8_t> pixels, row;
  int width = 0, height = 0;
  const bool ok = RunJpeg(info, err, bytes, pixels, row, width, height, error);
  jpeg_destroy_decompress(&info);
  if (!ok) {
    if (error.empty()) error = std::string("JPEG: ") + err.message;
    return false;
  }
  out.width = width;
  out.height = height;
  out.rgba = std::move(pixels);
  return true;
}

}  // namespace

bool DecodeImage(std::span<const std::uint8_t> bytes, DecodedImage& image, std::string& error) {
  error.clear();
  bool ok;
  if (StartsWith(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
    ok = DecodePng(bytes, image, error);
  } else if (StartsWith(bytes, {0xFF, 0xD8, 0xFF})) {
    ok = DecodeJpeg(bytes, image, error);
  } else {
    int width = 0, height = 0;
    ok = StbImageSize(bytes, width, height, error) && SizeAllowed(width, height, error) &&
         StbDecode(bytes, image, error);
  }
  if (!ok) image = DecodedImage{};
  return ok;
}

}  // namespace quorvane
