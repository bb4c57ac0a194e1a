#include "files/formats.hpp"

#include <algorithm>
#include <cstring>

namespace quorvane {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

std::string EnsureExtension(std::string_view name, std::string_view extension) {
  std::string dotted;
  dotted.reserve(extension.size() + 1);
  dotted += '.';
  dotted += extension;
  const std::string_view tail =
      name.size() < dotted.size() ? name : name.substr(name.size() - dotted.size());
  std::string result(name);
  if (!EqualsIgnoringAsciiCase(tail, dotted)) result += dotted;
  return result;
}

std::string DownloadName(std::string_view typed, std::string_view extension) {
  const std::size_t slash = typed.find_last_of("/\\");
  if (slash != std::string_view::npos) typed.remove_prefix(slash + 1);
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!typed.empty() && space(typed.front())) typed.remove_prefix(1);
  while (!typed.empty() && space(typed.back())) typed.remove_suffix(1);
  const std::string named = EnsureExtension(typed, extension);
  const std::size_t dotted = extension.size() + 1;
  std::string_view stem = std::string_view(named).substr(0, named.size() - dotted);
  while (!stem.empty() && (stem.front() == '.' || space(stem.front()))) stem.remove_prefix(1);
  if (stem.empty()) return std::string();
  // Back to the first byte of a character: continuation bytes are 10xxxxxx.
  if (stem.size() + dotted > kMaxDownloadNameBytes) {
    std::size_t end = kMaxDownloadNameBytes - dotted;
    while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xc0) == 0x80) --end;
    stem = stem.substr(0, end);
  }
  return std::string(stem) + named.substr(named.size() - dotted);
}

PictureBytes Encode53c(const Picture& picture) {
  PictureBytes bytes;
  std::memcpy(bytes.data(), picture.IndexGrid.data(), kCellCount);
  return bytes;
}

PictureBytes EncodeAtr(const Picture& picture) {
  PictureBytes bytes;
  std::memcpy(bytes.data(), picture.ScreenImage.data() + kAttributeOffset, kCellCount);
  return bytes;
}

std::array<std::uint8_t, kScreenFileSize> EncodeScr(const Picture& picture) {
  std::array<std::uint8_t, kScreenFileSize> bytes;
  std::memcpy(bytes.data(), picture.ScreenImage.data(), kScreenFileSize);
  return bytes;
}

bool Load53c(std::span<const std::uint8_t, kPictureFileSize> bytes, Picture& picture) {
  // Checked before anything is stored, so a refused file leaves no half-loaded picture.
  if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b >= kPaletteSize; })) {
    return false;
  }
  for (int i = 0; i < kCellCount; ++i) {
    picture.IndexGrid[i] = bytes[i];
    picture.ScreenImage[kAttributeOffset + i] =
        static_cast<std::uint8_t>(Palette[bytes[i]].attribute);
  }
  return true;
}

void LoadAtr(std::span<const std::uint8_t, kPictureFileSize> bytes, Picture& picture) {
  for (int i = 0; i < kCellCount; ++i) {
    picture.ScreenImage[kAttributeOffset + i] = bytes[i];
    // An attribute without a palette row (flash, or ink < paper) keeps the
    // cell's old index: the flat view then still shows the previous picture.
    const int index = PaletteIndexOfAttribute(bytes[i]);
    if (index >= 0) picture.IndexGrid[i] = static_cast<std::uint8_t>(index);
  }
}

int TakeLookAlikeRows(Picture& picture) {
  int changed = 0;
  for (int i = 0; i < kCellCount; ++i) {
    const Attribute attribute = picture.AttributeAt(i);
    if (PaletteIndexOfAttribute(attribute) >= 0) continue;
    // Over the checkerboard, and while flashing, ink and paper show half and half.
    const int ink = std::max(InkOf(attribute), PaperOf(attribute));
    const int paper = std::min(InkOf(attribute), PaperOf(attribute));
    const auto look_alike =
        static_cast<Attribute>((BrightOf(attribute) ? 0x40 : 0) | paper << 3 | ink);
    const int index = PaletteIndexOfAttribute(look_alike);
    picture.IndexGrid[i] = static_cast<std::uint8_t>(index);
    picture.ScreenImage[kAttributeOffset + i] = look_alike;
    ++changed;
  }
  return changed;
}

}  // namespace quorvane
