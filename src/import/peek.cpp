#include "import/peek.hpp"

#include <algorithm>
#include <thread>

#include "import/decode.hpp"
#include "import/decode_internal.hpp"

namespace quorvane {

namespace {

// What every decode holds whatever the image's size: the library's state and
// tables, zlib's window, a colour profile and its transform. PNG's profile
// may inflate to 4 MiB, read once by libpng and once by LittleCMS.
constexpr std::uint64_t kDecoderBytes = std::uint64_t(1) << 20;
constexpr std::uint64_t kPngProfileBytes = std::uint64_t(10) << 20;
// libde265's own state.
constexpr std::uint64_t kHevcBytes = std::uint64_t(4) << 20;
// dav1d's: a thread per CPU, each with lines of the decoder's width, for
// each of the (up to 4) tiles libheif decodes at once.
constexpr int kHeifTilesAtOnce = 4;
std::uint64_t Av1Bytes(const ImageHeader& header) {
  const std::uint64_t decoders = std::clamp(header.tiles, 1, kHeifTilesAtOnce);
  const std::uint64_t threads = std::max(1u, std::thread::hardware_concurrency());
  const std::uint64_t width = std::min<std::uint64_t>(header.tile_width, kMaxImageSide);
  return kDecoderBytes + threads * decoders * ((std::uint64_t(320) << 10) + 384 * width);
}

}  // namespace

ImageHeader PeekImageHeader(std::span<const std::uint8_t> head) {
  ImageHeader header;
  switch (decode::DecoderOf(head)) {
    case decode::Decoder::Png:
      decode::PeekPng(head, header);
      break;
    case decode::Decoder::Jpeg:
      decode::PeekJpeg(head, header);
      break;
    case decode::Decoder::Webp:
      decode::PeekWebp(head, header);
      break;
    case decode::Decoder::Heif:
      decode::PeekHeif(head, header);
      break;
    case decode::Decoder::Stb:
      decode::PeekStb(head, header);
      break;
  }
  return header;
}

std::uint64_t DecodeCost(const ImageHeader& peeked) {
  // Refused before any pixels: the library's state alone.
  if (peeked.format == ImageHeader::Format::Unknown || peeked.refused) return kDecoderBytes;
  ImageHeader header = peeked;
  if (header.incomplete) {
    // What could not be read is taken as the largest of its kind allowed.
    header.width = header.height = std::uint64_t(1) << 13;
    header.coefficient_bytes = kMaxJpegCoefficientBytes;
    header.interlaced = true;
    header.channels = 4;
    header.sample_bytes = 2;
    header.plane_quarters = 24;  // 4:4:4 at 16 bits
    header.av1 = true;
    header.tile_pixels = 0;
    header.tiles = kHeifTilesAtOnce;
    header.tile_width = header.width;
  }
  // Larger ones are refused from the header, before their pixels are allocated.
  const std::uint64_t pixels =
      std::min<std::uint64_t>(std::max(header.width * header.height, header.tile_pixels),
                              static_cast<std::uint64_t>(kMaxImagePixels));
  // PNG and JPEG hand their rows to the cell sums as they decode them: a
  // few rows at a time, up to 256 Mi pixels. The others hold a frame.
  constexpr std::uint64_t kRgba = 4;
  const std::uint64_t rows =
      kDecoderBytes + 64 * kRgba * std::min<std::uint64_t>(header.width, kMaxImageSide);
  switch (header.format) {
    case ImageHeader::Format::Unknown:
      break;
    case ImageHeader::Format::Png:
      return (header.interlaced ? kRgba * pixels : 0) + rows + kPngProfileBytes;
    case ImageHeader::Format::Jpeg:
      return header.coefficient_bytes + rows;
    case ImageHeader::Format::Gif:
      return 9 * pixels + rows;  // stb's frame, background and history
    case ImageHeader::Format::OtherStb: {
      // stb's pixels in the file's channels; 16-bit samples are narrowed
      // into a second frame while the first is held.
      const std::uint64_t sample = std::uint64_t(header.channels) * header.sample_bytes;
      return (sample + (header.sample_bytes > 1 ? header.channels : 0)) * pixels + rows;
    }
    case ImageHeader::Format::Webp:
      return 2 * kRgba * pixels + rows;  // the canvas and libwebp's own
    case ImageHeader::Format::Heif: {
      // The decoder's planes (libde265 keeps them and its own copy, dav1d
      // its reference frames too), then libheif's RGBA frame beside them.
      const std::uint64_t planes =
          pixels * header.plane_quarters * (header.av1 ? 5 : 7) / (header.av1 ? 4 : 8);
      return kRgba * pixels + planes + rows + (header.av1 ? Av1Bytes(header) : kHevcBytes);
    }
  }
  return 0;
}

}  // namespace quorvane
