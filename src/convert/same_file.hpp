#pragma once

#include <cstdint>
#include <string>
#include <tuple>

namespace quorvane::convert {

// Where a save writes: the folder's identity and the name in it, after the
// links the save follows. "./a.53c" and "a.53c", or two spellings through a
// linked folder, are one output. A folder that does not exist is known by
// its path (the saves will fail anyway).
using OutputKey = std::tuple<std::uint64_t, std::uint64_t, std::string>;
OutputKey KeyOfOutput(const std::string& output);

// Both names reach one existing file (the same name, a link, a hard link).
bool SameFile(const std::string& a, const std::string& b);

// Whether saving to `output` would write over `file`: they are one file
// already, or one name once links are followed, whether or not it exists yet.
bool WritesOver(const std::string& output, const std::string& file);

}  // namespace quorvane::convert
