#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/formats.hpp"

namespace quorvane {

enum class ReadStatus {
  Ok,
  WrongSize,   // missing, not a regular file, or not exactly 768 bytes
  CannotRead,  // exists with the right size but cannot be opened or read
};

// Reads a 768-byte picture file wholly into memory. Nothing is stored in
// `bytes` unless exactly 768 bytes were read. Never blocks on a FIFO or device.
ReadStatus ReadPictureFile(const std::string& path, PictureBytes& bytes);

// Reads a regular file of at most `max_size` bytes wholly into `bytes`.
// Returns 0, or the errno that explains the failure (EFBIG when larger,
// EISDIR for a folder, EINVAL for anything else not a regular file). Never
// blocks on a FIFO or device.
int ReadWholeFile(const std::string& path, std::size_t max_size, std::vector<std::uint8_t>& bytes);

// What a write came to: true, or false with the errno that explains it.
struct WriteResult {
  int error = 0;
  explicit operator bool() const { return error == 0; }
};

// Writes `bytes` to a temporary file beside `path` and renames it over `path`
// only when every byte is written, flushed and closed. On failure the
// temporary is removed, an existing file at `path` is left exactly as it was,
// and the reason is returned.
//
// Over an existing file it does what a plain create would allow: a file the
// user may not write is refused; the old permission bits, owner and group
// (where allowed) are kept; a symbolic link is followed and stays a link.
// Where no temporary can be made beside the file (a read-only folder) a
// writable file is rewritten in place. A hard link to the old file keeps the
// old contents.
// (Not named ReplaceFile: windows.h defines that as a macro.)
WriteResult WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace quorvane
