#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvane {

// What an image's header tells of its decode, read by the decoders' own
// header code without decoding.
struct ImageHeader {
  enum class Format { Unknown, Png, Jpeg, Gif, OtherStb, Webp, Heif };
  Format format = Format::Unknown;
  std::uint64_t width = 0, height = 0;
  // libjpeg holds every DCT coefficient of an image with more than one scan
  // (progressive, or baseline with its components in separate scans).
  std::uint64_t coefficient_bytes = 0;
  // An interlaced PNG is decoded whole; any other, row by row.
  bool interlaced = false;
  // stb's frame: its channels, and 2 bytes a sample for a PNM of maxval
  // over 255 (read at 16 bits, then narrowed into a second frame).
  int channels = 4;
  int sample_bytes = 1;
  // HEIF: the coded planes' bytes a pixel, times 4 (8-bit 4:2:0 is 6, with
  // alpha 10), and whether they are AV1 (dav1d keeps more of them than
  // libde265 keeps of HEVC's).
  int plane_quarters = 0;
  bool av1 = false;
  // HEIF: the pixels of the items decoded, a grid's tiles (whose sum its
  // own stated size need not tell), how many, and the widest.
  std::uint64_t tile_pixels = 0;
  int tiles = 0;
  std::uint64_t tile_width = 0;
  // The decoder refuses the image from its header, before any pixels (a
  // size over its library's limit, or a build that does not read it).
  bool refused = false;
  // A header cut off before its end (a JPEG's SOF behind long metadata).
  bool incomplete = false;
};

// Headers sit in the first bytes; a JPEG's may follow some metadata, a
// HEIF's boxes some more.
inline constexpr std::size_t kImageHeadSize = std::size_t(256) << 10;

// `head` is the file's first bytes, up to kImageHeadSize.
ImageHeader PeekImageHeader(std::span<const std::uint8_t> head);

// The bytes decoding such an image holds at its peak, the sink's row
// buffers included. The one place to change when the decoder's memory use
// changes.
std::uint64_t DecodeCost(const ImageHeader& header);

}  // namespace quorvane
