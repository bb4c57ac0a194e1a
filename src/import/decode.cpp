#include "import/decode.hpp"

#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <cstdio>
// jerror.h after jpeglib.h: it names the warning codes.
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include "import/decode_internal.hpp"
#include "import/stb_decode.hpp"

namespace quorvane {

using decode::ColourConverter;
using decode::SizeAllowed;
using decode::StartsWith;

namespace {

// ---- PNG, row by row through libpng ---------------------------------------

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
  const auto layout =
      header.channels == 4 ? ColourConverter::Layout::Rgba : ColourConverter::Layout::Rgb;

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

bool DecodePng(std::span<const std::uint8_t> bytes, RowSink& sink, std::string& error) {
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

// ---- JPEG, row by row through libjpeg ---------------------------------------

// libjpeg reports errors through a callback that must not return.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int scan;           // the input scan last seen by the progress monitor
  std::int64_t work;  // blocks decoded so far, over every scan
};

[[noreturn]] void JpegFail(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  info->err->format_message(info, e->message);
  std::longjmp(e->jump, 1);
}

// Warnings are mostly corrupt data (a truncated file, a damaged entropy
// stream) that libjpeg would paper over with grey: they fail the decode.
// A few say only that a marker is unusual or unreadable, and the pixels are
// sound: those pass.
void JpegMessage(j_common_ptr info, int level) {
  if (level >= 0) return;  // trace messages
  switch (info->err->msg_code) {
    case JWRN_JFIF_MAJOR:   // a JFIF version from the future
    case JWRN_ADOBE_XFORM:  // an unknown Adobe transform code: the default applies
    case JWRN_BOGUS_ICC:    // a damaged profile: the image is shown as sRGB
      return;
    default:
      JpegFail(info);
  }
}

// A progressive file can hold many scans, each a pass over the blocks of its
// components: a small file of that kind can ask for minutes of work. The
// scans' blocks are counted against a budget that real photos stay far
// below (a 64-megapixel progressive photo needs about 15 million).
constexpr int kMaxJpegScans = 1000;
constexpr std::int64_t kMaxJpegWork = 40'000'000;
void JpegProgress(j_common_ptr info) {
  if (!info->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  auto* e = reinterpret_cast<JpegError*>(info->err);
  if (d->input_scan_number == e->scan) return;
  e->scan = d->input_scan_number;
  for (int i = 0; i < d->comps_in_scan; ++i)
    e->work +=
        std::int64_t(d->cur_comp_info[i]->width_in_blocks) * d->cur_comp_info[i]->height_in_blocks;
  if (e->scan > kMaxJpegScans || e->work > kMaxJpegWork) {
    std::snprintf(e->message, sizeof e->message,
                  "too much work for its size (%d scans, %lld blocks decoded)", e->scan,
                  static_cast<long long>(e->work));
    std::longjmp(e->jump, 1);
  }
}

// Adobe's CMYK JPEGs store the channels inverted; this undoes that and mixes
// to RGB the way most viewers do without a profile.
void CmykToRgb(const std::uint8_t* cmyk, std::uint8_t* rgb, int width, bool inverted) {
  for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const int k = inverted ? cmyk[3] : 255 - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      const int v = inverted ? cmyk[c] : 255 - cmyk[c];
      rgb[c] = static_cast<std::uint8_t>((v * k + 127) / 255);
    }
  }
}

// What a file of many scans holds until its last scan: a block of 64
// coefficients for every 8 x 8 pixels of each component, rounded up to whole
// MCUs. Four full-size components at 8192 x 8192 take 512 MiB; the bound
// leaves room below that for the rest of the decode.
constexpr std::int64_t kMaxJpegCoefficientBytes = std::int64_t(480) << 20;
bool JpegCoefficientsAllowed(const jpeg_decompress_struct& info, std::string& error) {
  std::int64_t bytes = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& k = info.comp_info[c];
    const auto whole_mcus = [](std::int64_t blocks, int factor) {
      return (blocks + factor - 1) / factor * factor;
    };
    bytes += whole_mcus(k.width_in_blocks, k.h_samp_factor) *
             whole_mcus(k.height_in_blocks, k.v_samp_factor) * std::int64_t(sizeof(JBLOCK));
  }
  if (bytes <= kMaxJpegCoefficientBytes) return true;
  error = "image too large (" + std::to_string(info.image_width) + " x " +
          std::to_string(info.image_height) + " pixels in " + std::to_string(info.num_components) +
          " components of many scans: " + std::to_string((bytes + (1 << 20) - 1) >> 20) +
          " MiB of coefficients; at most " + std::to_string(kMaxJpegCoefficientBytes >> 20) + ")";
  return false;
}

Orientation JpegOrientation(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1 &&
        StartsWith({m->data, m->data_length}, {'E', 'x', 'i', 'f', 0, 0}))
      return decode::ExifOrientation({m->data, m->data_length});
  return 1;
}

// Kept free of objects with destructors: a libjpeg error long-jumps out of
// the calls below, back to the setjmp. Row buffers come from libjpeg's pool.
bool RunJpeg(jpeg_decompress_struct& info, JpegError& err, std::span<const std::uint8_t> bytes,
             ColourConverter& colour, RowSink& sink, std::string& error) {
  if (setjmp(err.jump)) return false;
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  // A file of more than one scan (progressive, or a sequential one that
  // sends its components apart) keeps every coefficient until the end.
  const bool whole = jpeg_has_multiple_scans(&info);
  const std::int64_t limit = whole ? kMaxImagePixels : kMaxStreamedPixels;
  if (!SizeAllowed(info.image_width, info.image_height, limit, error)) return false;
  if (whole && !JpegCoefficientsAllowed(info, error)) return false;
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGB;

  JOCTET* icc = nullptr;
  unsigned int icc_size = 0;
  if (jpeg_read_icc_profile(&info, &icc, &icc_size)) {
    const auto layout = !cmyk                   ? ColourConverter::Layout::Rgb
                        : info.saw_Adobe_marker ? ColourConverter::Layout::CmykInverted
                                                : ColourConverter::Layout::Cmyk;
    colour.UseProfile({icc, icc_size}, layout);
    std::free(icc);
  }

  jpeg_start_decompress(&info);
  const int width = static_cast<int>(info.output_width);
  const int height = static_cast<int>(info.output_height);
  if (!SizeAllowed(width, height, limit, error)) return false;
  if (!sink.Start(width, height, JpegOrientation(info), 3, error)) return false;
  const bool convert = cmyk || colour.active();
  JSAMPARRAY rows = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                              4 * info.output_width, convert ? 2 : 1);
  while (info.output_scanline < info.output_height) {
    const int y = static_cast<int>(info.output_scanline);
    jpeg_read_scanlines(&info, rows, 1);
    if (colour.active())
      colour.Convert(rows[0], rows[1], width);
    else if (cmyk)
      CmykToRgb(rows[0], rows[1], width, info.saw_Adobe_marker);
    sink.Row(y, rows[convert ? 1 : 0]);
  }
  jpeg_finish_decompress(&info);
  return true;
}

bool DecodeJpeg(std::span<const std::uint8_t> bytes, RowSink& sink, std::string& error) {
  jpeg_decompress_struct info;
  JpegError err;
  err.message[0] = '\0';
  err.scan = 0;
  err.work = 0;
  info.err = jpeg_std_error(&err.manager);
  err.manager.error_exit = JpegFail;
  err.manager.emit_message = JpegMessage;
  jpeg_progress_mgr progress;
  progress.progress_monitor = JpegProgress;
  jpeg_create_decompress(&info);
  info.progress = &progress;
  ColourConverter colour;
  bool ok;
  try {
    ok = RunJpeg(info, err, bytes, colour, sink, error);
  } catch (...) {
    jpeg_destroy_decompress(&info);
    throw;
  }
  jpeg_destroy_decompress(&info);
  if (!ok && error.empty()) error = std::string("JPEG: ") + err.message;
  return ok;
}

}  // namespace

bool DecodeImageRows(std::span<const std::uint8_t> bytes, RowSink& sink, std::string& error) {
  error.clear();
  if (StartsWith(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
    return DecodePng(bytes, sink, error);
  if (StartsWith(bytes, {0xFF, 0xD8, 0xFF})) return DecodeJpeg(bytes, sink, error);
  if (bytes.size() >= 12 && StartsWith(bytes, {'R', 'I', 'F', 'F'}) &&
      std::memcmp(bytes.data() + 8, "WEBP", 4) == 0)
    return decode::DecodeWebpRows(bytes, sink, error);
  if (decode::IsHeif(bytes)) return decode::DecodeHeifRows(bytes, sink, error);
  return StbDecodeRows(bytes, sink, error);
}

bool FrameCollector::Start(int width, int height, Orientation orientation, int channels,
                           std::string& error) {
  if (!SizeAllowed(width, height, kMaxImagePixels, error)) return false;
  width_ = width;
  height_ = height;
  orientation_ = orientation;
  channels_ = channels;
  stored_.assign(std::size_t(4) * width * height, 255);
  return true;
}

void FrameCollector::Row(int y, const std::uint8_t* pixels) {
  std::uint8_t* out = stored_.data() + std::size_t(4) * width_ * y;
  if (channels_ == 4) {
    std::memcpy(out, pixels, std::size_t(4) * width_);
    return;
  }
  for (int x = 0; x < width_; ++x, pixels += 3, out += 4) std::memcpy(out, pixels, 3);
}

void FrameCollector::Finish(DecodedImage& image) {
  const auto [swap, mirror_x, mirror_y] = TurnOf(orientation_);
  image.width = swap ? height_ : width_;
  image.height = swap ? width_ : height_;
  if (orientation_ == 1) {
    image.rgba = std::move(stored_);
    return;
  }
  image.rgba.resize(stored_.size());
  // Where stored pixel (x, y) shows.
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      int shown_x = swap ? y : x, shown_y = swap ? x : y;
      if (mirror_x) shown_x = image.width - 1 - shown_x;
      if (mirror_y) shown_y = image.height - 1 - shown_y;
      std::memcpy(image.rgba.data() + 4 * (std::size_t(shown_y) * image.width + shown_x),
                  stored_.data() + 4 * (std::size_t(y) * width_ + x), 4);
    }
}

bool DecodeImage(std::span<const std::uint8_t> bytes, DecodedImage& image, std::string& error) {
  FrameCollector frame;
  const bool ok = DecodeImageRows(bytes, frame, error);
  image = DecodedImage{};
  if (ok) frame.Finish(image);
  return ok;
}

}  // namespace quorvane
