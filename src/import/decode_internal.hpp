#pragma once

// Pieces the decoders share: limits, EXIF orientation and colour profiles.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "import/decode.hpp"
#include "import/peek.hpp"

namespace quorvane::decode {

// A C library's object, freed by its own function.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const {
    if (p) Free(p);
  }
};
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

bool SizeAllowed(std::int64_t width, std::int64_t height, std::int64_t max_pixels,
                 std::string& error);

bool StartsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> magic);

// The Orientation tag of an EXIF block (a TIFF header, with or without the
// "Exif\0\0" prefix JPEG puts before it); 1 when absent or damaged.
Orientation ExifOrientation(std::span<const std::uint8_t> exif);

// CIE xy of the white point and the three primaries, as PNG's cHRM gives them.
struct Chromaticities {
  double white_x, white_y, red_x, red_y, green_x, green_y, blue_x, blue_y;
};

// Converts decoded rows from the image's own colour space to sRGB. Inactive
// (rows pass as they are) when the image is sRGB already or its profile is
// damaged or does not fit the pixels: viewers then show the values as sRGB.
class ColourConverter {
 public:
  // What the decoder gives; the result is RGBA from Rgba, RGB otherwise.
  enum class Layout {
    Rgb,
    Rgba,          // alpha passes through
    GreyRgb,       // a grey image's rows, R = G = B, which a grey profile fits
    GreyRgba,      // the same with alpha
    Cmyk,          // 255 is full ink
    CmykInverted,  // Adobe's JPEGs: 0 is full ink
  };
  ColourConverter();
  ColourConverter(const ColourConverter&) = delete;
  ColourConverter& operator=(const ColourConverter&) = delete;
  ~ColourConverter();

  void UseProfile(std::span<const std::uint8_t> icc, Layout layout);
  // PNG's gAMA (the file's encoding exponent, 1/2.2 for most) and cHRM;
  // `layout` Rgb or Rgba.
  void UseGamma(double file_gamma, const std::optional<Chromaticities>& primaries, Layout layout);

  // How the rows are converted: matrix/TRC profiles, nearly all RGB ones,
  // through per-channel tables and a matrix in LittleCMS's own fixed point,
  // and grey ones through LittleCMS's 256 greys; the rest (lookup-table and
  // CMYK profiles) pixel by pixel by LittleCMS. None where that would give
  // every byte back as it was (sRGB's own profile).
  enum class Path { None, Tables, LittleCms };
  Path path() const { return shaper_ ? Path::Tables : transform_ ? Path::LittleCms : Path::None; }
  bool active() const { return path() != Path::None; }
  // `width` pixels in the layout; `in` and `out` do not overlap.
  void Convert(const std::uint8_t* in, std::uint8_t* out, int width) const;

 private:
  struct Shaper;
  void Reset();
  // Converts from an open LittleCMS profile, where it fits the layout.
  void UseOpenProfile(void* profile, Layout layout);
  void* transform_ = nullptr;
  std::unique_ptr<Shaper> shaper_;
};

// Which decoder takes the bytes, told by their signature: the one dispatch
// of the decode and the header peek.
enum class Decoder { Png, Jpeg, Webp, Heif, Stb };
Decoder DecoderOf(std::span<const std::uint8_t> bytes);

// Each decoder's header, read from the file's first bytes by its own code.
void PeekPng(std::span<const std::uint8_t> head, ImageHeader& header);
void PeekJpeg(std::span<const std::uint8_t> head, ImageHeader& header);
void PeekWebp(std::span<const std::uint8_t> head, ImageHeader& header);
void PeekHeif(std::span<const std::uint8_t> head, ImageHeader& header);
void PeekStb(std::span<const std::uint8_t> head, ImageHeader& header);

// The formats behind their own libraries, each feeding `sink`.
bool DecodePngRows(std::span<const std::uint8_t> bytes, RowSink& sink, std::string& error);
bool DecodeJpegRows(std::span<const std::uint8_t> bytes, RowSink& sink, std::string& error);
bool DecodeWebpRows(std::span<const std::uint8_t> bytes, RowSink& sink, std::string& error);
// HEIF and AVIF: recognised in every build, read only where ReadsHeif().
bool IsHeif(std::span<const std::uint8_t> bytes);
bool DecodeHeifRows(std::span<const std::uint8_t> bytes, RowSink& sink, std::string& error);

// Hands a frame held in memory, `stride` bytes a row of `channels` (3 or 4),
// to `sink`, converting its colours first where `colour` is active.
bool FeedFrame(const std::uint8_t* pixels, std::size_t stride, int width, int height,
               Orientation orientation, int channels, const ColourConverter& colour, RowSink& sink,
               std::string& error);

}  // namespace quorvane::decode
