#pragma once

#include <set>
#include <string>
#include <string_view>

#include "files/save.hpp"

namespace quorvane::convert {

// The input's base name with the format's extension, in `dir` or beside the input.
std::string BatchOutput(const std::string& input, const std::string* dir, SaveFormat format);

// `name` itself when `taken` does not hold it, else the first of "scene.2.53c",
// "scene.3.53c" ... that it does not: the names of files kept in one folder,
// as the page's downloads and its .zip are.
std::string UniqueAmong(const std::string& name, const std::set<std::string>& taken);

}  // namespace quorvane::convert
