#include "convert/convert.hpp"

#include <array>
#include <cstring>

#include "files/disk.hpp"
#include "files/formats.hpp"
#include "files/identity.hpp"
#include "files/screen_readers.hpp"

namespace quorvane::convert {

namespace {

// The image formats the decoder takes, as their files are usually named.
constexpr std::array<std::string_view, 10> kImageExtensions = {"png", "jpg", "jpeg", "jpe", "gif",
                                                               "bmp", "tga", "pnm",  "ppm", "pgm"};

// Generous for a tape: the picture may sit behind a game's blocks.
constexpr std::size_t kMaxTapeFileSize = std::size_t(16) << 20;

constexpr std::string_view kNotCheckerboard =
    "warning: the bitmap is not the checkerboard; only the attributes are kept";

void AddLine(std::string& messages, std::string_view name, std::string_view reason) {
  messages.append(kProgram).append(": ").append(name).append(": ").append(reason).append("\n");
}

// Both names reach one file (the same name, a link, "--to png a.png").
bool SameFile(const std::string& a, const std::string& b) {
  const std::optional<FileIdentity> ia = IdentityOf(a);
  return ia && ia == IdentityOf(b);
}

std::size_t MaxInputSize(InputKind kind) {
  switch (kind) {
    case InputKind::K53c:
    case InputKind::Atr:
      return kPictureFileSize + 1;  // one more tells "too long" from "too large"
    case InputKind::Scr:
      return kScreenFileSize + 1;
    case InputKind::Tap:
      return kMaxTapeFileSize;
    case InputKind::Image:
      return kMaxImageFileSize;
  }
  return 0;
}

}  // namespace

std::string_view ExtensionOfPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::optional<InputKind> InputKindOfExtension(std::string_view extension) {
  // The picture formats Save writes and this reads; the save table names them.
  if (const std::optional<SaveFormat> saved = SaveFormatOfExtension(extension)) {
    switch (*saved) {
      case SaveFormat::K53c:
        return InputKind::K53c;
      case SaveFormat::Atr:
        return InputKind::Atr;
      case SaveFormat::Scr:
        return InputKind::Scr;
      case SaveFormat::Tap:
        return InputKind::Tap;
      default:
        break;
    }
  }
  for (std::string_view image : kImageExtensions)
    if (EqualsIgnoringAsciiCase(extension, image)) return InputKind::Image;
  return std::nullopt;
}

bool Converter::Read(const Job& job, Picture& picture, std::string& messages) {
  const int read_error = ReadWholeFile(job.input, MaxInputSize(job.kind), input_);
  if (read_error != 0) {
    AddLine(messages, job.input,
            read_error == EFBIG && job.kind != InputKind::Image && job.kind != InputKind::Tap
                ? "wrong size"
                : std::strerror(read_error));
    return false;
  }
  const std::span<const std::uint8_t> bytes(input_);
  auto wrong_size = [&](std::size_t expected) {
    if (bytes.size() == expected) return false;
    AddLine(
        messages, job.input,
        "wrong size: " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(expected));
    return true;
  };
  // Every format opens into a fresh picture, as the editor's Open does after New.
  picture = Picture();
  switch (job.kind) {
    case InputKind::K53c: {
      if (wrong_size(kPictureFileSize)) return false;
      if (!Load53c(bytes.first<kPictureFileSize>(), picture)) {
        AddLine(messages, job.input, "not a 53c picture: a byte names no palette row");
        return false;
      }
      return true;
    }
    case InputKind::Atr:
      if (wrong_size(kPictureFileSize)) return false;
      LoadAtr(bytes.first<kPictureFileSize>(), picture);
      return true;
    case InputKind::Scr:
      if (wrong_size(kScreenFileSize)) return false;
      if (!LoadScr(bytes.first<kScreenFileSize>(), picture))
        AddLine(messages, job.input, kNotCheckerboard);
      return true;
    case InputKind::Tap: {
      std::string error;
      const std::span<const std::uint8_t> found = FindTapePicture(bytes, error);
      if (found.empty()) {
        AddLine(messages, job.input, error);
        return false;
      }
      if (found.size() == kScreenFileSize) {
        if (!LoadScr(found.first<kScreenFileSize>(), picture))
          AddLine(messages, job.input, kNotCheckerboard);
      } else {
        LoadAtr(found.first<kPictureFileSize>(), picture);
      }
      return true;
    }
    case InputKind::Image: {
      std::string error;
      if (!ImportImage(bytes, settings_.import, picture, error)) {
        AddLine(messages, job.input, error);
        return false;
      }
      return true;
    }
  }
  return false;
}

bool Converter::Run(const Job& job, std::string& messages) {
  // Converting a picture over itself would lose the original for good.
  if (SameFile(job.input, job.output)) {
    AddLine(messages, job.input, "the output is the input itself; nothing written");
    return false;
  }
  Picture picture;
  if (!Read(job, picture, messages)) return false;
  if (IsImageFormat(job.format)) RenderImagePass(picture, settings_.view, *image_);
  if (!saver_.Save(job.output, job.format, picture, *image_)) {
    AddLine(messages, job.output, "cannot write");
    return false;
  }
  return true;
}

}  // namespace quorvane::convert
