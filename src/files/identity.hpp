#pragma once

#include <compare>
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
  auto operator<=>(const FileIdentity&) const = default;
};

// Links followed; nothing when the name reaches nothing that can be examined.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// A file name (UTF-8, no folder) as the file system tells names apart: as it
// is on POSIX; upper-cased on Windows, where "a.53c" and "A.53C" are one file.
std::string FileNameKey(const std::string& name);

}  // namespace quorvane
