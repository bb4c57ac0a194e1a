// PNG through libpng, row by row; an interlaced image is decoded whole and
// then handed over row by row.

#include <png.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "import/decode_internal.hpp"

namespace quorvane::decode {

namespace {

struct PngState {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
  char message[160] = {};
};

void PngRead(png_structp png, png_bytep out, std::size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (length > state->bytes.size() - state->position) png_error(png, "truncated");
  std::memcpy(out, state->bytes.data() + state->position, length);
  state->position += length;
}

[[noreturn]] void PngFail(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

// Damaged ancillary chunks are skipped, as viewers skip them.
void PngWarn(png_structp, png_const_charp) {}

struct PngHeader {
  int width = 0, height = 0;
  int channels = 3;  // RGB, or RGBA where the image has alpha
  bool interlaced = false;
  Orientation orientation = 1;
};

// A chunk's data, an inflated profile above all, up to this: larger ones
// are skipped as damaged. Real profiles and EXIF blocks are far smaller.
constexpr png_alloc_size_t kMaxPngChunkBytes = png_alloc_size_t(4) << 20;

// The setjmp stages hold no objects with destructors: libpng's errors
// long-jump back to them.
bool ReadPngHeader(png_structp png, png_infop info, PngHeader& header, ColourConverter& colour) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  // Only the chunks read below are kept. libpng would otherwise inflate and
  // hold every text chunk, up to a thousand of 8 MB each, for nothing here.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  static constexpr png_byte kChunksRead[] = "iCCP\0sRGB\0gAMA\0cHRM\0eXIf";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kChunksRead, 5);
  png_set_chunk_cache_max(png, 8);
  png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
  header.width = static_cast<int>(width);
  header.height = static_cast<int>(height);
  header.interlaced = interlace != PNG_INTERLACE_NONE;

  png_set_expand(png);  // palette to RGB, low bit depths to 8, tRNS to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  header.channels = png_get_channels(png, info);
  const bool grey = (type & PNG_COLOR_MASK_COLOR) == 0;
  const auto layout =
      header.channels == 4
          ? (grey ? ColourConverter::Layout::GreyRgba : ColourConverter::Layout::Rgba)
          : (grey ? ColourConverter::Layout::GreyRgb : ColourConverter::Layout::Rgb);

  png_uint_32 exif_size = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(png, info, &exif_size, &exif) && exif)
    header.orientation = decode::ExifOrientation({exif, exif_size});

  // Colour: an ICC profile wins, then the sRGB chunk, then gAMA and cHRM.
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profile_size = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &profile_size) && profile) {
    colour.UseProfile({profile, profile_size}, layout);
  } else if (!png_get_valid(png, info, PNG_INFO_sRGB)) {
    double gamma = 0;
    if (png_get_gAMA(png, info, &gamma)) {
      decode::Chromaticities c{};
      const bool have_primaries =
          png_get_cHRM(png, info, &c.white_x, &c.white_y, &c.red_x, &c.red_y, &c.green_x,
                       &c.green_y, &c.blue_x, &c.blue_y) != 0;
      colour.UseGamma(gamma, have_primaries ? std::optional(c) : std::nullopt, layout);
    }
  }
  return true;
}

bool ReadPngRows(png_structp png, int width, int height, std::uint8_t* row, std::uint8_t* converted,
                 const ColourConverter& colour, RowSink& sink) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (int y = 0; y < height; ++y) {
    png_read_row(png, row, nullptr);
    if (colour.active()) colour.Convert(row, converted, width);
    sink.Row(y, colour.active() ? converted : row);
  }
  png_read_end(png, nullptr);
  return true;
}

bool ReadPngFrame(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

void PeekPng(std::span<const std::uint8_t> head, ImageHeader& header) {
  header.format = ImageHeader::Format::Png;
  // IHDR comes first: width and height at 16, interlace at 28.
  header.incomplete = head.size() < 29;
  if (header.incomplete) return;
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t(head[at]) << 24 | std::uint32_t(head[at + 1]) << 16 |
           std::uint32_t(head[at + 2]) << 8 | head[at + 3];
  };
  header.width = be32(16);
  header.height = be32(20);
  header.interlaced = head[28] != 0;
  std::string error;
  header.refused = !SizeAllowed(std::int64_t(header.width), std::int64_t(header.height),
                                header.interlaced ? kMaxImagePixels : kMaxStreamedPixels, error);
}

bool DecodePngRows(std::span<const std::uint8_t> bytes, RowSink& sink, std::string& error) {
  PngState state;
  state.bytes = bytes;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, PngFail, PngWarn);
  if (!png) throw std::bad_alloc();
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    throw std::bad_alloc();
  }
  png_set_read_fn(png, &state, PngRead);
  struct Cleanup {
    png_structp& png;
    png_infop& info;
    ~Cleanup() { png_destroy_read_struct(&png, &info, nullptr); }
  } cleanup{png, info};

  PngHeader header;
  ColourConverter colour;
  bool ok = ReadPngHeader(png, info, header, colour);
  if (ok) {
    // An interlaced image comes whole only after its last pass.
    const std::int64_t limit = header.interlaced ? kMaxImagePixels : kMaxStreamedPixels;
    if (!SizeAllowed(header.width, header.height, limit, error)) return false;
    if (header.channels != 3 && header.channels != 4) {
      error = "PNG: unexpected channels";
      return false;
    }
    const std::size_t row_bytes = std::size_t(header.channels) * header.width;
    if (header.interlaced) {
      std::vector<std::uint8_t> frame(row_bytes * header.height);
      std::vector<png_bytep> rows(header.height);
      for (int y = 0; y < header.height; ++y) rows[y] = frame.data() + row_bytes * y;
      ok = ReadPngFrame(png, rows.data()) &&
           decode::FeedFrame(frame.data(), row_bytes, header.width, header.height,
                             header.orientation, header.channels, colour, sink, error);
    } else {
      if (!sink.Start(header.width, header.height, header.orientation, header.channels, error))
        return false;
      std::vector<std::uint8_t> row(row_bytes), converted(colour.active() ? row_bytes : 0);
      ok =
          ReadPngRows(png, header.width, header.height, row.data(), converted.data(), colour, sink);
    }
  }
  if (!ok && error.empty()) error = std::string("PNG: ") + state.message;
  return ok;
}

}  // namespace quorvane::decode
