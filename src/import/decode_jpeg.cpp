// JPEG through libjpeg, row by row.

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
// jerror.h after jpeglib.h: it names the warning codes.
#include <jerror.h>

#include <csetjmp>
#include <cstdlib>
#include <string>

#include "import/decode_internal.hpp"

namespace quorvane::decode {

namespace {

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
// MCUs.
std::int64_t JpegCoefficientBytes(const jpeg_decompress_struct& info) {
  std::int64_t bytes = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& k = info.comp_info[c];
    const auto whole_mcus = [](std::int64_t blocks, int factor) {
      return (blocks + factor - 1) / factor * factor;
    };
    bytes += whole_mcus(k.width_in_blocks, k.h_samp_factor) *
             whole_mcus(k.height_in_blocks, k.v_samp_factor) * std::int64_t(sizeof(JBLOCK));
  }
  return bytes;
}

bool JpegCoefficientsAllowed(const jpeg_decompress_struct& info, std::string& error) {
  const std::int64_t bytes = JpegCoefficientBytes(info);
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
    const auto layout = cmyk ? (info.saw_Adobe_marker ? ColourConverter::Layout::CmykInverted
                                                      : ColourConverter::Layout::Cmyk)
                        : info.jpeg_color_space == JCS_GRAYSCALE ? ColourConverter::Layout::GreyRgb
                                                                 : ColourConverter::Layout::Rgb;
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

// A decompressor whose errors and warnings long-jump to `err`.
void StartJpeg(jpeg_decompress_struct& info, JpegError& err) {
  err.message[0] = '\0';
  err.scan = 0;
  err.work = 0;
  info.err = jpeg_std_error(&err.manager);
  err.manager.error_exit = JpegFail;
  err.manager.emit_message = JpegMessage;
  jpeg_create_decompress(&info);
}

// The header as the decode reads it. Kept free of objects with destructors,
// as RunJpeg is.
bool ReadJpegHeader(jpeg_decompress_struct& info, JpegError& err,
                    std::span<const std::uint8_t> head, ImageHeader& header) {
  if (setjmp(err.jump)) return false;
  jpeg_mem_src(&info, head.data(), static_cast<unsigned long>(head.size()));
  jpeg_read_header(&info, TRUE);
  header.width = info.image_width;
  header.height = info.image_height;
  if (jpeg_has_multiple_scans(&info))
    header.coefficient_bytes = std::uint64_t(JpegCoefficientBytes(info));
  return true;
}

}  // namespace

void PeekJpeg(std::span<const std::uint8_t> head, ImageHeader& header) {
  header.format = ImageHeader::Format::Jpeg;
  jpeg_decompress_struct info;
  JpegError err;
  StartJpeg(info, err);
  header.incomplete = !ReadJpegHeader(info, err, head, header);
  if (!header.incomplete) {
    const bool whole = header.coefficient_bytes > 0;
    std::string error;
    header.refused = !SizeAllowed(info.image_width, info.image_height,
                                  whole ? kMaxImagePixels : kMaxStreamedPixels, error) ||
                     (whole && !JpegCoefficientsAllowed(info, error));
  }
  jpeg_destroy_decompress(&info);
}

bool DecodeJpegRows(std::span<const std::uint8_t> bytes, RowSink& sink, std::string& error) {
  jpeg_decompress_struct info;
  JpegError err;
  jpeg_progress_mgr progress;
  progress.progress_monitor = JpegProgress;
  StartJpeg(info, err);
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

}  // namespace quorvane::decode
