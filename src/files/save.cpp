#include "files/save.hpp"

#include "files/disk.hpp"
#include "files/formats.hpp"
#include "files/tape.hpp"

#if __has_include("files/tzx.hpp")
#include "files/tzx.hpp"
#define QUORVANE_HAVE_TZX 1
#endif
#if __has_include("files/wav.hpp")
#include "files/wav.hpp"
#define QUORVANE_HAVE_WAV 1
#endif

namespace quorvane {

std::optional<SaveFormat> SaveFormatOfExtension(std::string_view extension) {
  for (std::size_t i = 0; i < kSaveExtensions.size(); ++i) {
    if (EqualsIgnoringAsciiCase(extension, kSaveExtensions[i])) return static_cast<SaveFormat>(i);
  }
  return std::nullopt;
}

bool CanSave(SaveFormat format) {
#ifndef QUORVANE_HAVE_TZX
  if (format == SaveFormat::Tzx) return false;
#endif
#ifndef QUORVANE_HAVE_WAV
  if (format == SaveFormat::Wav) return false;
#endif
  return static_cast<int>(format) >= 0 && static_cast<int>(format) < int(kSaveExtensions.size());
}

bool PictureSaver::Save(const std::string& path, SaveFormat format, const Picture& picture,
                        const RgbImage& image) {
  return Encode(format, picture, image) && ReplaceFile(path, buffer_);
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
#ifdef QUORVANE_HAVE_TZX
      return take(EncodeTzx(EncodeTape(picture)));
#else
      return false;
#endif
    case SaveFormat::Wav:
#ifdef QUORVANE_HAVE_WAV
      return take(EncodeWav(EncodeTape(picture)));
#else
      return false;
#endif
  }
  return false;
}

}  // namespace quorvane
