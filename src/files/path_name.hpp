#pragma once

// File names in paths, as the platform spells them: path_name_posix.cpp or
// path_name_win32.cpp, chosen by CMake.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

// Whether `c` ends a folder in a path: a slash, and on Windows a backslash or
// the colon after a drive letter as well.
bool IsPathSeparator(char c);

// The separator a joined path gets.
extern const char kPathSeparator;

// Where the file name starts: just after the last separator, or 0.
inline std::size_t FileNameStart(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (IsPathSeparator(path[i - 1])) return i;
  return 0;
}

// std::filesystem and the program's UTF-8 names (on Windows a path's narrow
// form is in the ANSI code page).
std::filesystem::path PathOfUtf8(const std::string& name);
std::string Utf8OfPath(const std::filesystem::path& path);

}  // namespace quorvane
