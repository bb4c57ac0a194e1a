// The file layer on Windows: paths are UTF-8 inside the program and UTF-16
// at the wide calls; every file is read and written through handles, so no
// text-mode translation ever touches a byte.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>
#include <utility>

#include "files/disk.hpp"
#include "files/read_to_end.hpp"
#include "files/rewrite_in_place.hpp"
#include "files/win32_text.hpp"

namespace quorvane {

namespace {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~Handle() {
    if (IsOpen()) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return handle != INVALID_HANDLE_VALUE && ::CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Handle OpenExisting(const std::wstring& path, DWORD access) {
  return Handle(::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Disk files only: a console, printer port, pipe or NUL is never read or
// replaced.
bool IsDiskFile(HANDLE file) { return ::GetFileType(file) == FILE_TYPE_DISK; }

bool IsReadOnly(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  return !::GetFileInformationByHandle(file, &info) ||
         (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool SizeOf(HANDLE file, std::uint64_t& size) {
  LARGE_INTEGER n;
  if (!::GetFileSizeEx(file, &n) || n.QuadPart < 0) return false;
  size = static_cast<std::uint64_t>(n.QuadPart);
  return true;
}

// Reads up to `size` bytes, retrying short reads; -1 on error.
long long ReadFully(HANDLE file, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD n = 0;
    if (!::ReadFile(file, data + done, chunk, &n, nullptr)) return -1;
    if (n == 0) break;
    done += n;
  }
  return static_cast<long long>(done);
}

// ReadFully in the shape the shared reading takes.
auto ReaderOf(HANDLE file) {
  return [file](std::uint8_t* data, std::size_t size) -> long long {
    const long long n = ReadFully(file, data, size);
    return n >= 0 ? n : -EIO;
  };
}

bool WriteFully(HANDLE file, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(file, data, chunk, &n, nullptr) || n == 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

// The errno for the last call that failed; EIO when it set no error.
int LastErrno() { return ErrnoOf(::GetLastError()); }

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A device (NUL, COM1, a pipe under \\.\pipe\) is known by its full name,
// which Windows puts in the device namespace: refused from that, unopened,
// since opening a serial port can reset the board on it and opening a pipe
// connects to its server. "\\?\C:\...", "\\?\UNC\..." and "\\?\Volume{...}\..."
// still name files.
bool NamesDevice(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return false;
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n + 1);
  }
  if (full.size() < 4 || full[0] != L'\\' || full[1] != L'\\' ||
      (full[2] != L'.' && full[2] != L'?') || full[3] != L'\\')
    return false;
  const std::wstring_view rest = std::wstring_view(full).substr(4);
  const bool drive = rest.size() >= 3 && rest[1] == L':' && rest[2] == L'\\';
  return !drive && !rest.starts_with(L"UNC\\") && !rest.starts_with(L"Volume{");
}

struct PathParts {
  std::wstring dir;  // with its trailing separator; empty for the current folder
  std::wstring base;
};

PathParts SplitPath(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L"\\:");
  if (cut == std::wstring::npos) return {L"", path};
  return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

// The name a link leads to, so that the temporary is made beside the real
// file and the link stays a link. The name itself when it is no link.
std::wstring FinalName(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return path;
  Handle file(::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) return path;
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()), 0);
    if (n == 0) return path;
    if (n < final.size()) {
      final.resize(n);
      return final;
    }
    final.resize(n + 1);
  }
}

// Set by RemoveSaveTemporaries: no save starts or finishes afterwards.
std::atomic<bool> saves_cancelled{false};

// Saves whose temporary has lost its mark to go on close and is not yet in
// place: a process ending then would leave it behind, so RemoveSaveTemporaries
// waits for them.
std::atomic<int> saves_finishing{0};
class FinishingSave {
 public:
  FinishingSave() { ++saves_finishing; }
  ~FinishingSave() { --saves_finishing; }
  FinishingSave(const FinishingSave&) = delete;
  FinishingSave& operator=(const FinishingSave&) = delete;
};

// Whether the file goes when its last handle closes. A temporary is marked so
// from the moment it is made until it is put in place, so a process that
// ends or is killed meanwhile (Ctrl+C, Task Manager) leaves none behind.
bool SetDeleteOnClose(HANDLE file, bool remove) {
  FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(remove ? TRUE : FALSE)};
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// A new file beside `target` that nobody else has open, already marked to go
// on close. `temp` gets its name.
Handle CreateTemporary(const PathParts& parts, std::wstring& temp) {
  std::random_device random;
  const std::wstring stem = parts.dir + L"." + parts.base.substr(0, 200) + L".";
  for (int tries = 0; tries < 100; ++tries) {
    wchar_t tag[16];
    std::swprintf(tag, 16, L"%06x.tmp", random() & 0xFFFFFF);
    temp = stem + tag;
    Handle file(::CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.IsOpen()) {
      if (SetDeleteOnClose(file.get(), true)) return file;
      const DWORD error = ::GetLastError();
      file.Close();
      ::DeleteFileW(temp.c_str());
      ::SetLastError(error);
      return Handle();
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return Handle();
}

// The open file as RewriteInPlace works on it. `readable` is false for a
// file the user may write but not read: its old bytes cannot be kept, so it
// is not rewritten (EACCES).
class InPlaceFile {
 public:
  InPlaceFile(HANDLE file, bool readable) : file_(file), readable_(readable) {}
  int ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size) const {
    if (!readable_) return EACCES;
    if (!Seek(offset)) return LastErrno();
    const long long n = ReadFully(file_, data, size);
    if (n < 0) return LastErrno();
    return static_cast<std::size_t>(n) == size ? 0 : EAGAIN;  // shorter: changed meanwhile
  }
  int WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) const {
    return Seek(offset) && WriteFully(file_, data, size) ? 0 : LastErrno();
  }
  int Resize(std::uint64_t size) const {
    return Seek(size) && ::SetEndOfFile(file_) ? 0 : LastErrno();
  }
  int Sync() const { return ::FlushFileBuffers(file_) ? 0 : LastErrno(); }
  // The flush has reported what the disk said; closing a handle tells no more.
  int Finish() const { return 0; }

 private:
  bool Seek(std::uint64_t offset) const {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(file_, to, nullptr, FILE_BEGIN) != 0;
  }

  HANDLE file_;
  bool readable_;
};

// Where no temporary can be made (a folder the user may not add to) but the
// file itself may be written: what a plain create would do, except that a
// failure leaves the old bytes as they were. 0 or the errno.
int WriteInPlace(const Handle& file, bool readable, std::span<const std::uint8_t> bytes) {
  std::uint64_t size = 0;
  if (!SizeOf(file.get(), size)) return LastErrno();
  InPlaceFile in_place(file.get(), readable);
  return disk_detail::RewriteInPlace(in_place, size, bytes);
}

}  // namespace

ReadStatus ReadPictureFile(const std::string& path, PictureBytes& bytes) {
  std::wstring wide;
  if (!WidePath(path, wide) || NamesDevice(wide)) return ReadStatus::WrongSize;
  // Size and kind from the folder entry, before anything is opened.
  WIN32_FILE_ATTRIBUTE_DATA entry;
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &entry) ||
      (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || entry.nFileSizeHigh != 0 ||
      entry.nFileSizeLow != kPictureFileSize)
    return ReadStatus::WrongSize;

  Handle file = OpenExisting(wide, GENERIC_READ);
  if (!file.IsOpen()) return ReadStatus::CannotRead;
  std::uint64_t size = 0;
  if (!IsDiskFile(file.get())) return ReadStatus::WrongSize;
  if (!SizeOf(file.get(), size)) return ReadStatus::CannotRead;
  if (size != kPictureFileSize) return ReadStatus::WrongSize;

  return disk_detail::ReadPictureBytes(ReaderOf(file.get()), bytes);
}

std::uint64_t ReadFileHead(const std::string& path, std::size_t max_size,
                           std::vector<std::uint8_t>& head) {
  head.clear();
  std::wstring wide;
  if (!WidePath(path, wide) || NamesDevice(wide) || IsFolder(wide)) return 0;
  Handle file = OpenExisting(wide, GENERIC_READ);
  std::uint64_t size = 0;
  if (!file.IsOpen() || !IsDiskFile(file.get()) || !SizeOf(file.get(), size) || size == 0) return 0;
  head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(max_size, size)));
  const long long n = ReadFully(file.get(), head.data(), head.size());
  head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return head.empty() ? 0 : size;
}

int ReadWholeFile(const std::string& path, std::size_t max_size, std::vector<std::uint8_t>& bytes) {
  std::wstring wide;
  if (!WidePath(path, wide)) return ENOENT;
  // A folder cannot be opened as a file: it would only say "access denied".
  if (NamesDevice(wide)) return EINVAL;
  if (IsFolder(wide)) return EISDIR;
  Handle file = OpenExisting(wide, GENERIC_READ);
  if (!file.IsOpen()) return ErrnoOf(::GetLastError());
  if (!IsDiskFile(file.get())) return EINVAL;
  std::uint64_t size = 0;
  if (!SizeOf(file.get(), size)) return EIO;
  return disk_detail::ReadToEnd(size, max_size, bytes, ReaderOf(file.get()));
}

WriteResult WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (saves_cancelled.load()) return {ECANCELED};
  std::wstring wide;
  if (!WidePath(path, wide) || wide.empty()) return {ENOENT};
  const std::wstring target = FinalName(wide);
  const PathParts parts = SplitPath(target);
  if (parts.base.empty()) return {EISDIR};

  // An existing file is replaced only where the user may write it: a
  // read-only file, a folder or one the ACL closes is refused before anything
  // is made, and so is anything that is not a disk file.
  if (IsFolder(target)) return {EISDIR};
  // Readable too, so that a rewrite in place can put the old bytes back.
  bool readable = true;
  Handle old_file = OpenExisting(target, GENERIC_READ | GENERIC_WRITE);
  if (!old_file.IsOpen() && ::GetLastError() == ERROR_ACCESS_DENIED) {
    readable = false;
    old_file = OpenExisting(target, GENERIC_WRITE);
  }
  const bool exists = old_file.IsOpen();
  if (!exists) {
    if (::GetLastError() != ERROR_FILE_NOT_FOUND) return {LastErrno()};
  } else if (!IsDiskFile(old_file.get())) {
    return {EINVAL};
  } else if (IsReadOnly(old_file.get())) {
    return {EACCES};  // the attribute is checked as well: an administrator may open it for writing
  }
  if (exists) {
    // The old name must be free to go, or the finished temporary could not
    // take its place. A file the user may write but not remove (the folder
    // says so) is rewritten in place, as a plain save would; one that another
    // program holds against removal is left alone.
    Handle removable = OpenExisting(target, DELETE);
    if (!removable.IsOpen()) {
      if (::GetLastError() != ERROR_ACCESS_DENIED) return {LastErrno()};
      return {WriteInPlace(old_file, readable, bytes)};
    }
  }

  std::wstring temp;
  Handle temp_file = CreateTemporary(parts, temp);
  if (!temp_file.IsOpen()) {
    const int error = LastErrno();
    if (!exists) return {error};
    return {WriteInPlace(old_file, readable, bytes)};
  }

  if (!WriteFully(temp_file.get(), bytes.data(), bytes.size()) ||
      !::FlushFileBuffers(temp_file.get()))
    return {LastErrno()};  // the close removes the temporary
  // Counted before the check, so that RemoveSaveTemporaries either sees this
  // save or stops it here.
  const FinishingSave finishing;
  if (saves_cancelled.load()) return {ECANCELED};
  if (!SetDeleteOnClose(temp_file.get(), false)) return {LastErrno()};
  int error = 0;
  if (!temp_file.Close()) {
    error = LastErrno();
    ::DeleteFileW(temp.c_str());
    return {error};
  }
  // ReplaceFileW keeps the old file's ACL, attributes and creation time; it
  // needs the old file closed here. Where it cannot (some network shares),
  // a plain rename over the old file still never leaves a partial one.
  if (exists) old_file.Close();
  if (exists && ::ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                               REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
    return {};
  if (::MoveFileExW(temp.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return {};
  error = LastErrno();
  ::DeleteFileW(temp.c_str());
  return {error};
}

// A temporary is marked to go when its handle closes, and that happens when
// the process ends: what is left here is to stop every save from now on and
// let those putting theirs in place finish (a few milliseconds; the wait is
// bounded for a share that stopped answering).
void RemoveSaveTemporaries() noexcept {
  saves_cancelled.store(true);
  for (int wait = 0; wait < 10000 && saves_finishing.load() > 0; ++wait) ::Sleep(1);
}

}  // namespace quorvane
