#pragma once

#include <cstdint>
#include <span>
#include <string>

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

// Writes `bytes` to a temporary file beside `path` and renames it over `path`
// only when every byte is written, flushed and closed. On failure the
// temporary is removed, an existing file at `path` is left exactly as it was,
// and false is returned.
//
// Over an existing file it does what a plain create would allow: a file the
// user may not write is refused; the old permission bits, owner and group
// (where allowed) are kept; a symbolic link is followed and stays a link.
// Where no temporary can be made beside the file (a read-only folder) a
// writable file is rewritten in place. A hard link to the old file keeps the
// old contents.
bool ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace quorvane
