#pragma once

// Writes test JPEGs with libjpeg itself, for the tests and the benchmarks.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace quorvane::test_support {

// libjpeg's own defaults (quality 75, 2x2 subsampled chroma) unless set.
struct JpegSettings {
  J_COLOR_SPACE colour_space = JCS_RGB;  // JCS_RGB, JCS_EXT_RGBA or JCS_GRAYSCALE
  int quality = 75;
  bool full_chroma = false;  // 1x1 sampling in every component
  bool progressive = false;
  std::vector<jpeg_scan_info> scans;  // a custom progression
  std::vector<std::uint8_t> exif;     // APP1 body
  std::vector<std::uint8_t> icc;
};

// `fill(y, row)` gives each row in `colour_space`; written row by row, so
// that even a huge image costs only its compressed bytes.
template <typename Fill>
std::vector<std::uint8_t> EncodeJpegRows(int width, int height, const JpegSettings& s, Fill fill) {
  const int components = s.colour_space == JCS_GRAYSCALE  ? 1
                         : s.colour_space == JCS_EXT_RGBA ? 4
                                                          : 3;
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = components;
  info.in_color_space = s.colour_space;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, s.quality, TRUE);
  if (s.full_chroma)
    for (int c = 0; c < info.num_components; ++c)
      info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  if (s.progressive) jpeg_simple_progression(&info);
  if (!s.scans.empty()) {
    info.scan_info = s.scans.data();
    info.num_scans = int(s.scans.size());
  }
  jpeg_start_compress(&info, TRUE);
  if (!s.exif.empty())
    jpeg_write_marker(&info, JPEG_APP0 + 1, s.exif.data(), unsigned(s.exif.size()));
  if (!s.icc.empty()) jpeg_write_icc_profile(&info, s.icc.data(), unsigned(s.icc.size()));
  std::vector<JSAMPLE> row(std::size_t(components) * width);
  while (info.next_scanline < info.image_height) {
    fill(int(info.next_scanline), row.data());
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<std::uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return bytes;
}

}  // namespace quorvane::test_support
