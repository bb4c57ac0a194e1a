#include "files/disk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvane {

namespace {

// Closes on scope exit; close errors on a read-only descriptor tell nothing.
class ReadFd {
 public:
  explicit ReadFd(int fd) : fd_(fd) {}
  ReadFd(const ReadFd&) = delete;
  ReadFd& operator=(const ReadFd&) = delete;
  ~ReadFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool IsPictureSized(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(kPictureFileSize);
}

// Reads up to `size` bytes, retrying interrupted and short reads; -1 on error.
ssize_t ReadFully(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool WriteFully(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;  // EFBIG and ENOSPC included
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The process umask without changing it: umask() can only be read by setting
// it, which would race with files created on other threads meanwhile.
mode_t CurrentUmask() {
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[128];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask);
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

void SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // durability of the rename only; the file itself is already safe
  ::close(fd);
}

}  // namespace

ReadStatus ReadPictureFile(const std::string& path, PictureBytes& bytes) {
  struct stat st;
  // Anything but a 768-byte regular file is refused before it is opened, so
  // a FIFO or a device is never touched.
  if (::stat(path.c_str(), &st) != 0 || !IsPictureSized(st)) return ReadStatus::WrongSize;

  // O_NONBLOCK in case the name was swapped for a FIFO since the stat.
  ReadFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return ReadStatus::CannotRead;
  if (::fstat(fd.get(), &st) != 0) return ReadStatus::CannotRead;
  if (!IsPictureSized(st)) return ReadStatus::WrongSize;

  // One byte of room past the end tells a file that grew since the fstat.
  std::uint8_t buffer[kPictureFileSize + 1];
  const ssize_t n = ReadFully(fd.get(), buffer, sizeof buffer);
  if (n < 0) return ReadStatus::CannotRead;
  if (n != static_cast<ssize_t>(kPictureFileSize)) return ReadStatus::WrongSize;
  std::memcpy(bytes.data(), buffer, kPictureFileSize);
  return ReadStatus::Ok;
}

int ReadWholeFile(const std::string& path, std::size_t max_size, std::vector<std::uint8_t>& bytes) {
  ReadFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return errno;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (static_cast<std::uint64_t>(st.st_size) > max_size) return EFBIG;
  // Read to the end, whatever the size was at the fstat: the file may grow.
  std::size_t done = 0;
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  for (;;) {
    const ssize_t n = ReadFully(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) return errno;
    done += static_cast<std::size_t>(n);
    if (done > max_size) return EFBIG;
    if (done < bytes.size()) break;
    bytes.resize(std::min(bytes.size() * 2, max_size + 1));
  }
  bytes.resize(done);
  return 0;
}

bool ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::size_t slash = path.rfind('/');
  const std::string dir =
      slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return false;

  // A hidden name beside the target, so the rename stays within one file
  // system. The base is shortened so that a long target name still leaves
  // room for the prefix and suffix within NAME_MAX.
  std::string temp = dir + "/." + base.substr(0, 200) + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;

  // mkstemp creates 0600; a saved picture gets what an ordinary create gives.
  bool ok = ::fchmod(fd, 0666 & ~CurrentUmask()) == 0 && WriteFully(fd, bytes.data(), bytes.size());
  while (ok && ::fsync(fd) != 0) {
    if (errno != EINTR) ok = false;
  }
  // close() can report a delayed write error (NFS); it closes the descriptor either way.
  if (::close(fd) != 0) ok = false;
  // rename() onto a directory fails, so a directory at `path` is never replaced.
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  SyncDirectory(dir);
  return true;
}

}  // namespace quorvane
