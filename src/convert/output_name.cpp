#include "convert/output_name.hpp"

#include "convert/convert.hpp"
#include "files/path_name.hpp"

namespace quorvane::convert {

std::string BatchOutput(const std::string& input, const std::string* dir, SaveFormat format) {
  const std::size_t start = FileNameStart(input);
  std::string name = input.substr(start);
  const std::string_view extension = ExtensionOfPath(name);
  if (!extension.empty()) name.resize(name.size() - extension.size() - 1);
  name += '.';
  name += ExtensionOf(format);
  if (dir)
    return (dir->empty() || IsPathSeparator(dir->back()) ? *dir : *dir + kPathSeparator) + name;
  return input.substr(0, start) + name;
}

std::string UniqueAmong(const std::string& name, const std::set<std::string>& taken) {
  if (!taken.contains(name)) return name;
  const std::string_view extension = ExtensionOfPath(name);
  const std::string stem = name.substr(0, name.size() - extension.size());  // with its dot
  for (unsigned n = 2;; ++n) {
    std::string numbered = stem + std::to_string(n) + "." + std::string(extension);
    if (!taken.contains(numbered)) return numbered;
  }
}

}  // namespace quorvane::convert
