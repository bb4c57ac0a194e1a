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

// Reads the first `max_size` bytes of a regular file (fewer when it is
// shorter) into `head` and returns the file's size; 0, with `head` empty,
// when the name is no regular file or cannot be read. A FIFO or device is
// never opened.
std::uint64_t ReadFileHead(const std::string& path, std::size_t max_size,
                           std::vector<std::uint8_t>& head);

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
// user may not write is refused; the old permission bits, owner, group,
// ACL and extended attributes are kept; a symbolic link is followed and stays
// a link. A link in a sticky world-writable folder (/tmp) is followed only
// when it is the user's own or the folder owner's (EACCES otherwise), and a
// FIFO, device or socket is refused untouched (EINVAL). Where the file cannot
// be replaced by one just like it (no temporary can be made beside it, the
// folder is sticky, the file is a mount point, or its owner, group or
// attributes cannot be given to a new file) a writable file is rewritten in
// place, and there too a failure leaves the old bytes as they were: the room
// for the new bytes is taken first, then they go over the old and the file is
// cut to length. Such a file must be readable and at most 64 MiB, as its old
// bytes are kept in memory meanwhile (EACCES, EFBIG). A hard link to the old file
// keeps the old contents unless the file was rewritten in place. A file size
// limit (RLIMIT_FSIZE) below the size fails with EFBIG before anything is
// written. A new file gets what a plain create with mode 0666 gives. Other
// failures: EISDIR for a folder at `path`, ELOOP for a loop of links, or the
// errno of the call that failed.
// (Not named ReplaceFile: windows.h defines that as a macro.)
WriteResult WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes);

// Removes the temporary files of saves under way on any thread, however many;
// saves started afterwards fail (ECANCELED) and touch nothing. Async-signal-safe:
// for a SIGINT, SIGTERM or SIGHUP handler that then ends the process (a save
// holds those three back on its thread while it makes its temporary). On
// Windows, for a console control handler: a temporary goes by itself when the
// process ends, and this waits for the saves putting theirs in place.
void RemoveSaveTemporaries() noexcept;

}  // namespace quorvane
