#include "files/save.hpp"

#include <cerrno>

#include "files/disk.hpp"
#include "files/formats.hpp"
#include "files/tape.hpp"
#include "files/tzx.hpp"
#include "files/wav.hpp"

namespace quorvane {

std::optional<SaveFormat> SaveFormatOfExtension(std::string_view extension) {
  for (std::size_t i = 0; i < kSaveExtensions.size(); ++i) {
    if (EqualsIgnoringAsciiCase(extension, kSaveExtensions[i])) return static_cast<SaveFormat>(i);
  }
  return std::nullopt;
}

WriteResult PictureSaver::Save(const std::string& path, SaveFormat format, const Picture& picture,
                               const RgbImage& image) {
  if (const int error = Encode(format, picture, image)) return {error};
  return WriteFileReplacing(path, buffer_);
}

int PictureSaver::Encode(SaveFormat format, const Picture& picture, const RgbImage& image) {
  auto take = [this](const auto& bytes) {
    buffer_.assign(bytes.begin(), bytes.end());
    return 0;
  };
  switch (format) {
    case SaveFormat::K53c:
      return take(Encode53c(picture));
    case SaveFormat::Atr:
      return take(EncodeAtr(picture));
    case SaveFormat::Scr:
      return take(EncodeScr(picture));
    case SaveFormat::Bmp:
      buffer_ = EncodeBmp(image);
      return 0;
    case SaveFormat::Png:
      return EncodePng(image, buffer_) ? 0 : ENOMEM;  // libpng fails only for memory
    case SaveFormat::Tap:
      return take(EncodeTape(picture));
    case SaveFormat::Tzx:
      buffer_ = EncodeTzx(EncodeTape(picture));
      return 0;
    case SaveFormat::Wav:
      buffer_ = EncodeWav(EncodeTape(picture));
      return buffer_.empty() ? EFBIG : 0;  // empty only when the sound would not fit a WAV file
  }
  return EINVAL;
}

}  // namespace quorvane
