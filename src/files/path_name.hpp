#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

// Whether `c` ends a folder in a path: a slash, and on Windows a backslash or
// the colon after a drive letter as well.
constexpr bool IsPathSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\' || c == ':';
#else
  return c == '/';
#endif
}

// Where the file name starts: just after the last separator, or 0.
constexpr std::size_t FileNameStart(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (IsPathSeparator(path[i - 1])) return i;
  return 0;
}

// std::filesystem and the program's UTF-8 names: on Windows a path's narrow
// form is in the ANSI code page, so the conversion is spelled out there.
inline std::filesystem::path PathOfUtf8(const std::string& name) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
#else
  return std::filesystem::path(name);
#endif
}

inline std::string Utf8OfPath(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
#else
  return path.string();
#endif
}

}  // namespace quorvane
