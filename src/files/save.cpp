#include "files/save.hpp"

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

bool PictureSaver::Save(const std::string& path, SaveFormat format, const Picture& picture,
                        const RgbImage& image) {
  return Encode(format, picture, image) && WriteFileReplacing(path, buffer_);
}

bool PictureSaver::Encode(SaveFormat format, const Picture& picture, const RgbImage& image) {
  auto take = [this](const auto& bytes) {
    buffer_.assign(bytes.begin(), bytes.end());
    return true;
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
      return true;
    case SaveFormat::Png:
      if (!png_) png_.emplace();
      return png_->Encode(image, buffer_);
    case SaveFormat::Tap:
      return take(EncodeTape(picture));
    case SaveFormat::Tzx:
      buffer_ = EncodeTzx(EncodeTape(picture));
      return true;
    case SaveFormat::Wav:
      buffer_ = EncodeWav(EncodeTape(picture));
      return !buffer_.empty();  // empty only when the sound would not fit a WAV file
  }
  return false;
}

}  // namespace quorvane
