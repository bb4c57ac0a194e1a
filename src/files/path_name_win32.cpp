#include "files/path_name.hpp"

namespace quorvane {

bool IsPathSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

const char kPathSeparator = '\\';

// A path's narrow form is in the ANSI code page: the conversion goes by u8string.
std::filesystem::path PathOfUtf8(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string Utf8OfPath(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace quorvane
