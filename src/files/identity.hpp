#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvane {

// Which file (or folder) a name reaches: two names with equal identities are
// one file, whatever links or spellings lead there. The device and inode on
// POSIX; the volume serial and file index on Windows, where st_ino is 0.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Links followed; nothing when the name reaches nothing that can be examined.
std::optional<FileIdentity> IdentityOf(const std::string& path);

}  // namespace quorvane
