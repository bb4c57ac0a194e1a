#pragma once

#include <set>
#include <string>
#include <string_view>

#include "convert/same_file.hpp"
#include "files/save.hpp"

namespace quorvane::convert {

// The input's base name with the format's extension, in `dir` or beside the input.
std::string BatchOutput(const std::string& input, const std::string* dir, SaveFormat format);

// `output` itself when no file, folder or link has that name and `given`
// holds no output of its key; else the first of "photo (2).53c",
// "photo (3).53c" ... that is free in both. A conversion beside its input
// writes there, so that it never replaces a file the user did not name.
std::string FreeOutputName(const std::string& output, const std::set<OutputKey>& given);

// `name` itself when `taken` does not hold it, else the first of "scene.2.53c",
// "scene.3.53c" ... that it does not: the names of files kept in one folder,
// as the page's downloads and its .zip are.
std::string UniqueAmong(const std::string& name, const std::set<std::string>& taken);

}  // namespace quorvane::convert
