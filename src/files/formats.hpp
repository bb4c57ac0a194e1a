#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "model/picture.hpp"

namespace quorvane {

inline constexpr std::size_t kPictureFileSize = 768;
using PictureBytes = std::array<std::uint8_t, kPictureFileSize>;

// File names and extensions are compared byte-wise: only ASCII letters fold,
// whatever the locale.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The name to save under: `name` unchanged when its last four characters are
// "." + extension in any letter case, otherwise `name` + "." + extension.
std::string EnsureExtension(std::string_view name, std::string_view extension);

// Headerless byte images, cells row-major, 32 to a row.
PictureBytes Encode53c(const Picture& picture);                               // palette indices
PictureBytes EncodeAtr(const Picture& picture);                               // attribute bytes
std::array<std::uint8_t, kScreenFileSize> EncodeScr(const Picture& picture);  // bitmap + attributes

// Loads palette indices. A byte of 72 or more names no palette row: then the
// whole file is refused (false) and the picture is left untouched.
bool Load53c(std::span<const std::uint8_t, kPictureFileSize> bytes, Picture& picture);
// Loads attributes as they stand, flash included. A cell whose attribute has
// a palette row takes that row's index; any other cell keeps its old index.
// Takes any 768 attribute bytes: a file, a screen's attribute area, a tape block.
void LoadAtr(std::span<const std::uint8_t, kPictureFileSize> bytes, Picture& picture);

// The converter's rule for attributes that no palette row carries (ink below
// paper, or flash): the cell takes the row that looks the same, its ink and
// paper swapped and flash dropped, index and attribute both. The editor's
// Open keeps such attributes as they are. Returns how many cells changed.
int TakeLookAlikeRows(Picture& picture);

}  // namespace quorvane
