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

// A file handed to a browser as a download goes by a name every browser
// saves as it is given: at most this many bytes of UTF-8 (a folder's path,
// and a partial download's suffix such as ".crdownload", must fit beside it
// under the 255 bytes of a name and the 260 of a Windows path).
inline constexpr std::size_t kMaxDownloadNameBytes = 128;

// The download name of what the user typed: the part after the last slash
// or backslash, without the white space round it, with the extension as
// EnsureExtension gives it, without the dots and spaces at its start (every
// browser drops them, and with them a name like ".53c" would lose its
// extension), and the stem cut at a character's end so the whole name fits
// kMaxDownloadNameBytes. Empty when no stem is left.
std::string DownloadName(std::string_view typed, std::string_view extension);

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
