/*
 * Picks a decoder from an image's leading bytes and streams the rows into a sink. DecodeImage uses
 * FrameCollector as that sink to get a whole frame: Start checks the size and allocates, Row
 * stores each row as RGBA, and Finish turns the result upright, so they must run in that order.
 */
#include "import/decode.hpp"

#include <cstring>

#include "import/decode_internal.hpp"
#include "import/stb_decode.hpp"

namespace quorvane {

using decode::SizeAllowed;
using decode::StartsWith;

namespace decode {

Decoder DecoderOf(std::span<const std::uint8_t> bytes) {
  if (StartsWith(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return Decoder::Png;
  if (StartsWith(bytes, {0xFF, 0xD8, 0xFF})) return Decoder::Jpeg;
  // The length test comes first because memcmp reads bytes 8 to 11.
  if (bytes.size() >= 12 && StartsWith(bytes, {'R', 'I', 'F', 'F'}) &&
      std::memcmp(bytes.data() + 8, "WEBP", 4) == 0)
    return Decoder::Webp;
  if (IsHeif(bytes)) return Decoder::Heif;
  // Whatever matches no signature above is left to stb.
  return Decoder::Stb;
}

}  // namespace decode

bool DecodeImageRows(std::span<const std::uint8_t> bytes, RowSink& sink, std::string& error) {
  error.clear();
  switch (decode::DecoderOf(bytes)) {
    case decode::Decoder::Png:
      return decode::DecodePngRows(bytes, sink, error);
    case decode::Decoder::Jpeg:
      return decode::DecodeJpegRows(bytes, sink, error);
    case decode::Decoder::Webp:
      return decode::DecodeWebpRows(bytes, sink, error);
    case decode::Decoder::Heif:
      return decode::DecodeHeifRows(bytes, sink, error);
    case decode::Decoder::Stb:
      break;
  }
  return StbDecodeRows(bytes, sink, error);
}

bool FrameCollector::Start(int width, int height, Orientation orientation, int channels,
                           std::string& error) {
  if (!SizeAllowed(width, height, kMaxImagePixels, error)) return false;
  width_ = width;
  height_ = height;
  orientation_ = orientation;
  channels_ = channels;
  // Alpha starts at 255, so a 3-channel row has to write just its colours to come out opaque.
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
    // The buffer is moved out, so another Finish needs a new Start first.
    image.rgba = std::move(stored_);
    return;
  }
  image.rgba.resize(stored_.size());
  // Where stored pixel (x, y) shows.
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      // Orientation 6 on a 3 x 2 image swaps and mirrors x: the shown image is 2 x 3, and stored
      // (0, 0) stays at (0, 0) after the swap, then moves to (1, 0), the top right.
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
  // Cleared on both outcomes, so a failure leaves no earlier picture behind.
  image = DecodedImage{};
  if (ok) frame.Finish(image);
  return ok;
}

}  // namespace quorvane
