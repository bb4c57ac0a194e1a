#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvane {

// Limits checked from the header, before any pixel memory is allocated, so
// that a hostile header cannot ask for gigabytes. A decoder that holds the
// whole frame (GIF, BMP, TGA, PNM, WebP, HEIF, interlaced PNG, progressive
// JPEG) takes 64 Mi pixels, 256 MiB of RGBA; one that hands over row by row
// (PNG, baseline JPEG) takes 256 Mi pixels in a few rows' memory.
inline constexpr std::int64_t kMaxImagePixels = std::int64_t(1) << 26;
inline constexpr std::int64_t kMaxStreamedPixels = std::int64_t(1) << 28;
inline constexpr int kMaxImageSide = 1 << 20;
// A JPEG of many scans holds every coefficient until its last one: four
// full-size components at 8192 x 8192 take 512 MiB; the bound leaves room
// below that for the rest of the decode.
inline constexpr std::int64_t kMaxJpegCoefficientBytes = std::int64_t(480) << 20;
// Larger files are refused before they are read.
inline constexpr std::size_t kMaxImageFileSize = std::size_t(256) << 20;

// How the stored rows are turned to show the image as a viewer does: EXIF
// Orientation 1-8. 1 is as stored; 2-4 mirror and turn half round; 5-8
// swap rows and columns.
using Orientation = int;

// What an orientation does to the stored image: rows and columns swapped
// (5-8), and the shown image mirrored left to right and top to bottom.
struct Turn {
  bool swap, mirror_x, mirror_y;
};
constexpr Turn TurnOf(Orientation o) {
  return {o >= 5, o == 2 || o == 3 || o == 6 || o == 7, o == 3 || o == 4 || o == 7 || o == 8};
}

// Receives an image as it is decoded: the stored size, orientation and
// channels once, then each stored row top first, 8 bits per channel, sRGB:
// RGB (3 channels) for an opaque image, straight (not premultiplied) RGBA (4)
// for one with alpha.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // False (with a reason in `error`) stops the decode.
  virtual bool Start(int width, int height, Orientation orientation, int channels,
                     std::string& error) = 0;
  virtual void Row(int y, const std::uint8_t* pixels) = 0;
};

// Decodes the first frame of a PNG, JPEG, GIF, BMP, TGA, binary PNM, WebP or
// HEIF/AVIF image, told apart by content, into `sink`. An embedded colour
// profile is converted to sRGB. A damaged, truncated or over-large image
// gives false and a one-line reason; rows already given to the sink are then
// to be thrown away.
bool DecodeImageRows(std::span<const std::uint8_t> bytes, RowSink& sink, std::string& error);

// Whether this build reads HEIF/AVIF: the web build has no libheif, and
// refuses them as not read.
bool ReadsHeif();

// A whole decoded frame, already turned by its orientation, top row first.
struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // 4 * width * height bytes
};

// Keeps the rows it is given as a whole frame, within kMaxImagePixels.
class FrameCollector : public RowSink {
 public:
  bool Start(int width, int height, Orientation orientation, int channels,
             std::string& error) override;
  void Row(int y, const std::uint8_t* pixels) override;
  // Turns the stored frame the way it is to be shown.
  void Finish(DecodedImage& image);

 private:
  int width_ = 0, height_ = 0, channels_ = 4;
  Orientation orientation_ = 1;
  std::vector<std::uint8_t> stored_;
};

// The whole frame in memory, within kMaxImagePixels; nothing is kept in
// `image` on failure.
bool DecodeImage(std::span<const std::uint8_t> bytes, DecodedImage& image, std::string& error);

}  // namespace quorvane
