#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane {

// Reads the first `max_size` bytes of a regular file (fewer when it is
// shorter) into `head` and returns the file's size; 0, with `head` empty,
// when the name is no regular file or cannot be read. A FIFO or device is
// never opened.
std::uint64_t ReadFileHead(const std::string& path, std::size_t max_size,
                           std::vector<std::uint8_t>& head);

}  // namespace quorvane
