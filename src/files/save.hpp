#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/disk.hpp"
#include "files/image_export.hpp"
#include "model/picture.hpp"
#include "render/render.hpp"

namespace quorvane {

// Every format a picture is saved in. The first kDialogSaveFormats are the
// editor's Save dialog types, in the order of its patterns; the two sound
// tapes are written by the converter only.
enum class SaveFormat : int { K53c, Atr, Scr, Bmp, Png, Tap, Tzx, Wav };

inline constexpr std::array<std::string_view, 8> kSaveExtensions = {"53c", "atr", "scr", "bmp",
                                                                    "png", "tap", "tzx", "wav"};
inline constexpr int kDialogSaveFormats = 6;

constexpr std::string_view ExtensionOf(SaveFormat format) {
  return kSaveExtensions[static_cast<int>(format)];
}

// The format whose extension this is (without the dot, any letter case).
std::optional<SaveFormat> SaveFormatOfExtension(std::string_view extension);

// Whether the format shows a rendered view (BMP and PNG) rather than cells.
constexpr bool IsImageFormat(SaveFormat format) {
  return format == SaveFormat::Bmp || format == SaveFormat::Png;
}

// What Save writes: the file's bytes for `picture`, BMP and PNG from `image`,
// the view as last rendered. Every save goes through here and WriteFileReplacing, so
// a failure never leaves a partial file or destroys an old one. `buffer` is
// scratch space kept between saves. A picture
// that cannot be encoded fails with EFBIG (a WAV too long) or ENOMEM.
class PictureSaver {
 public:
  WriteResult Save(const std::string& path, SaveFormat format, const Picture& picture,
                   const RgbImage& image);

 private:
  // 0, or the errno of a picture that cannot be encoded.
  int Encode(SaveFormat format, const Picture& picture, const RgbImage& image);

  std::vector<std::uint8_t> buffer_;
};

}  // namespace quorvane
