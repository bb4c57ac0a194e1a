#pragma once

// The reading both file layers share, over their own read call: `read(data,
// size)` gives the bytes read (fewer only at the end of the file), or minus
// the errno on failure.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "files/disk.hpp"

namespace quorvane::disk_detail {

// A picture file already seen to be 768 bytes: one byte of room past the end
// tells a file that grew since.
template <typename Read>
ReadStatus ReadPictureBytes(Read read, PictureBytes& bytes) {
  std::uint8_t buffer[kPictureFileSize + 1];
  const long long n = read(buffer, sizeof buffer);
  if (n < 0) return ReadStatus::CannotRead;
  if (n != static_cast<long long>(kPictureFileSize)) return ReadStatus::WrongSize;
  std::memcpy(bytes.data(), buffer, kPictureFileSize);
  return ReadStatus::Ok;
}

// The whole file, `size` bytes when it was opened: it is read to the end
// whatever that size was, as the file may grow. 0 or the errno.
template <typename Read>
int ReadToEnd(std::uint64_t size, std::size_t max_size, std::vector<std::uint8_t>& bytes,
              Read read) {
  if (size > max_size) return EFBIG;
  std::size_t done = 0;
  bytes.resize(static_cast<std::size_t>(size) + 1);
  for (;;) {
    const long long n = read(bytes.data() + done, bytes.size() - done);
    if (n < 0) return static_cast<int>(-n);
    done += static_cast<std::size_t>(n);
    if (done > max_size) return EFBIG;
    if (done < bytes.size()) break;
    bytes.resize(std::min(bytes.size() * 2, max_size + 1));
  }
  bytes.resize(done);
  return 0;
}

}  // namespace quorvane::disk_detail
