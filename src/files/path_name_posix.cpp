#include "files/path_name.hpp"

namespace quorvane {

bool IsPathSeparator(char c) { return c == '/'; }

const char kPathSeparator = '/';

std::filesystem::path PathOfUtf8(const std::string& name) { return std::filesystem::path(name); }

std::string Utf8OfPath(const std::filesystem::path& path) { return path.string(); }

}  // namespace quorvane
