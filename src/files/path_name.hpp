#pragma once

#include <cstddef>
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

}  // namespace quorvane
