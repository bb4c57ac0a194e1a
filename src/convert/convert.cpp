#include "convert/convert.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>

#include "convert/same_file.hpp"
#include "files/disk.hpp"
#include "files/formats.hpp"
#include "files/path_name.hpp"
#include "files/screen_readers.hpp"
#include "import/screen.hpp"

namespace quorvane::convert {

namespace {

// The image formats the decoder takes, as their files are usually named;
// the decoder itself tells them apart by content.
constexpr std::array<std::string_view, 14> kImageExtensions = {"png",  "jpg",  "jpeg", "jpe", "gif",
                                                               "bmp",  "tga",  "pnm",  "ppm", "pgm",
                                                               "webp", "heic", "heif", "avif"};

// Generous for a tape: the picture may sit behind a game's blocks.
constexpr std::size_t kMaxTapeFileSize = std::size_t(16) << 20;

constexpr std::string_view kDrawnBitmap =
    "warning: the bitmap is not the checkerboard; each cell takes the row nearest to what it "
    "shows, its ink and paper pixels mixed";

void AddLine(std::string& messages, std::string_view name, std::string_view reason) {
  messages += MessageLine(name, reason);
}

// What a thread's input buffer keeps between jobs: a large image's or tape's
// bytes are let go after it.
constexpr std::size_t kKeptInputCapacity = std::size_t(1) << 20;

}  // namespace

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

std::span<const std::string_view> ImageExtensions() {
  // HEIF's three come last.
  return std::span(kImageExtensions).first(kImageExtensions.size() - (ReadsHeif() ? 0 : 3));
}

std::string ShownName(std::string_view name) {
  const bool plain = std::none_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
  if (plain) return std::string(name);
  std::string shown = "\"";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n':
        shown += "\\n";
        break;
      case '\t':
        shown += "\\t";
        break;
      case '\r':
        shown += "\\r";
        break;
      case '"':
      case '\\':
        shown += '\\';
        shown += c;
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {  // octal: three digits, whatever follows
          shown += '\\';
          for (int shift = 6; shift >= 0; shift -= 3) shown += char('0' + ((byte >> shift) & 7));
        } else {
          shown += c;
        }
    }
  }
  return shown + "\"";
}

std::string ErrorReason(int error) {
  // The reading and the saving both refuse a FIFO, device or socket with EINVAL.
  if (error == EINVAL) return "not a regular file";
  // Saves stopped by Ctrl+C, on Windows reported by the threads still running
  // while the process ends (whose C library has no text for it).
  if (error == ECANCELED) return "interrupted";
  return std::strerror(error);
}

std::string MessageLine(std::string_view name, std::string_view reason) {
  std::string line(kProgram);
  line.append(": ").append(ShownName(name)).append(": ").append(reason).append("\n");
  return line;
}

std::string WrittenLine(const Job& job) {
  return ShownName(job.input) + " -> " + ShownName(job.output) + "\n";
}

std::string_view ExtensionOfPath(std::string_view path) {
  const std::string_view name = path.substr(FileNameStart(path));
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
  // HEIF's names too where they are not read: the decoder refuses such a
  // file for what it is rather than as an unknown name.
  for (std::string_view image : kImageExtensions)
    if (EqualsIgnoringAsciiCase(extension, image)) return InputKind::Image;
  return std::nullopt;
}

namespace {

// An image's file and decode, and a tape's file; the other inputs are a few KB.
std::uint64_t InputCost(const Job& job) {
  switch (job.kind) {
    case InputKind::Image:
      return ImageJobCost(job.input);
    case InputKind::Tap:
      return TapeJobCost(job.input, MaxInputSize(job.kind));
    default:
      return 0;
  }
}

}  // namespace

bool Converter::Read(const Job& job, Picture& picture, std::string& messages) {
  // What a job holds is held only within the batch's budget.
  const Reservation reservation(budget_, budget_ != nullptr ? InputCost(job) : 0);
  const int read_error = ReadWholeFile(job.input, MaxInputSize(job.kind), input_);
  if (read_error != 0) {
    const bool sized = job.kind != InputKind::Image && job.kind != InputKind::Tap;
    AddLine(messages, job.input,
            read_error == EFBIG && sized ? "wrong size" : ErrorReason(read_error));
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
  screen_.reset();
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
      screen_ = bytes.first<kScreenFileSize>();
      LoadScr(*screen_, picture);
      return true;
    case InputKind::Tap: {
      std::string error;
      const std::span<const std::uint8_t> found = FindTapePicture(bytes, error);
      if (found.empty()) {
        AddLine(messages, job.input, error);
        return false;
      }
      if (found.size() == kScreenFileSize) {
        screen_ = found.first<kScreenFileSize>();
        LoadScr(*screen_, picture);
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

bool Converter::Convert(const Job& job, Picture& picture, std::string& messages) {
  if (!Read(job, picture, messages)) return false;
  if (job.kind == InputKind::Image || job.kind == InputKind::K53c) return true;
  if (screen_ && !HasCheckerboard(*screen_)) {
    picture = ImportScreen(*screen_, settings_.import);
    AddLine(messages, job.input, kDrawnBitmap);
    return true;
  }
  if (const int changed = TakeLookAlikeRows(picture)) {
    AddLine(messages, job.input,
            "warning: " + std::to_string(changed) + (changed == 1 ? " cell has" : " cells have") +
                " an attribute no palette row carries (ink below paper, or FLASH); each takes "
                "the row that looks the same, ink and paper swapped and FLASH dropped");
  }
  return true;
}

bool Converter::Run(const Job& job, std::string& messages) {
  bool ok = false;
  try {
    ok = ReadAndSave(job, messages);
  } catch (const std::bad_alloc&) {
    AddLine(messages, job.input, "out of memory");
  }
  // A large image's bytes are not kept for the next job.
  if (input_.capacity() > kKeptInputCapacity) std::vector<std::uint8_t>().swap(input_);
  return ok;
}

bool Converter::ReadAndSave(const Job& job, std::string& messages) {
  // Converting a picture over itself would lose the original for good.
  if (SameFile(job.input, job.output)) {
    AddLine(messages, job.input, "the output is the input itself; nothing written");
    return false;
  }
  Picture& picture = picture_;
  if (!Convert(job, picture, messages)) return false;
  if (IsImageFormat(job.format)) RenderImagePass(picture, settings_.view, *image_);
  if (const WriteResult written = saver_.Save(job.output, job.format, picture, *image_); !written) {
    AddLine(messages, job.output, "cannot write: " + ErrorReason(written.error));
    return false;
  }
  return true;
}

}  // namespace quorvane::convert
