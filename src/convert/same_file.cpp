#include "convert/same_file.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include "files/identity.hpp"
#include "files/path_name.hpp"

namespace quorvane::convert {

OutputKey KeyOfOutput(const std::string& output) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path path = fs::weakly_canonical(PathOfUtf8(output), error);
  if (error) path = PathOfUtf8(output).lexically_normal();
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  if (const std::optional<FileIdentity> id = IdentityOf(Utf8OfPath(folder)))
    return {id->volume, id->file, FileNameKey(Utf8OfPath(path.filename()))};
  return {0, 0, Utf8OfPath(path)};
}

bool SameFile(const std::string& a, const std::string& b) {
  const std::optional<FileIdentity> ia = IdentityOf(a);
  return ia && ia == IdentityOf(b);
}

bool WritesOver(const std::string& output, const std::string& file) {
  return SameFile(output, file) || KeyOfOutput(output) == KeyOfOutput(file);
}

}  // namespace quorvane::convert
