#include <sys/stat.h>

#include "files/identity.hpp"

namespace quorvane {

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::string FileNameKey(const std::string& name) { return name; }

}  // namespace quorvane
