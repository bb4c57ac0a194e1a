#include "convert/output_name.hpp"

#include <filesystem>
#include <system_error>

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

std::string FreeOutputName(const std::string& output, const std::set<OutputKey>& given) {
  const std::string_view extension = ExtensionOfPath(output);
  const std::string stem = output.substr(0, output.size() - extension.size() - 1);
  for (unsigned n = 1;; ++n) {
    std::string name =
        n == 1 ? output : stem + " (" + std::to_string(n) + ")." + std::string(extension);
    // Whatever is there takes the name, a link to nothing too; a name that
    // cannot be looked at is left to the save to fail on.
    std::error_code error;
    const std::filesystem::file_status status =
        std::filesystem::symlink_status(PathOfUtf8(name), error);
    const bool taken = !error && std::filesystem::exists(status);
    if (!taken && !given.contains(KeyOfOutput(name))) return name;
  }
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
