#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "files/disk.hpp"

namespace quorvane {

namespace {

// Owns a descriptor. Close() reports what close() said; the destructor
// closes silently, for descriptors whose close tells nothing.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // close() can report a delayed write error (NFS); it closes the descriptor either way.
  bool Close() {
    const int fd = std::exchange(fd_, -1);
    return fd >= 0 && ::close(fd) == 0;
  }

 private:
  int fd_ = -1;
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

bool Sync(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool Truncate(int fd) {
  while (::ftruncate(fd, 0) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

struct PathParts {
  std::string dir, base;
};

PathParts SplitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Follows symbolic links to the name a save must write, a relative link from
// the folder the link is in. A dangling link gives the name it points to, so
// the save creates that file. False on a loop or an unreadable link.
bool ResolveLinks(const std::string& path, std::string& resolved) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit
  resolved = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat st;
    if (::lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(resolved.c_str(), buffer, sizeof buffer);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof buffer)) return false;
    std::string link(buffer, static_cast<std::size_t>(n));
    if (link.front() != '/') {
      const std::string dir = SplitPath(resolved).dir;
      link = (dir == "/" ? dir : dir + "/") + link;
    }
    resolved = std::move(link);
  }
  return false;
}

// Room for `size` bytes, so that a full disk shows before the old file is
// touched. File systems without preallocation are taken at their word.
bool Reserve(int fd, std::size_t size) {
#if defined(__linux__)
  if (size == 0) return true;
  int result;
  do {
    result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result == 0 || errno == EOPNOTSUPP || errno == ENOSYS;
#else
  (void)fd;
  (void)size;
  return true;
#endif
}

// Owner and group as they were where that is allowed (root, or a group the
// user is in); otherwise the file simply has the user's own.
void KeepOwnerAndGroup(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) == 0) return;
  const int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  (void)ignored;
}

// Rewrites an existing file through `file`, open for writing at offset 0.
// The size limit and the space are checked first, so those failures leave the
// old file as it was; a failure after the truncation empties the file rather
// than leave part of a picture in it. 0, or the errno of the failure.
int WriteInPlace(Fd& file, const std::string& path, std::span<const std::uint8_t> bytes) {
  rlimit limit;
  const bool over_limit = ::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
                          limit.rlim_cur != RLIM_INFINITY && bytes.size() > limit.rlim_cur;
  if (over_limit) return EFBIG;
  if (!Reserve(file.get(), bytes.size()) || !Truncate(file.get())) return errno;
  if (!WriteFully(file.get(), bytes.data(), bytes.size()) || !Sync(file.get())) {
    const int error = errno;
    Truncate(file.get());
    return error;
  }
  if (!file.Close()) {
    const int error = errno;
    const int ignored = ::truncate(path.c_str(), 0);  // reported as failed either way
    (void)ignored;
    return error;
  }
  return 0;
}

}  // namespace

ReadStatus ReadPictureFile(const std::string& path, PictureBytes& bytes) {
  struct stat st;
  // Anything but a 768-byte regular file is refused before it is opened, so
  // a FIFO or a device is never touched.
  if (::stat(path.c_str(), &st) != 0 || !IsPictureSized(st)) return ReadStatus::WrongSize;

  // O_NONBLOCK in case the name was swapped for a FIFO since the stat.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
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
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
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

WriteResult WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes) {
  // A link stays a link: the picture goes to the file it points to, and the
  // temporary beside that file, so the rename stays on one file system.
  std::string target;
  if (!ResolveLinks(path, target)) return {ELOOP};
  const PathParts parts = SplitPath(target);
  if (parts.base.empty()) return {EISDIR};

  // An existing file is replaced only where a plain create could write it,
  // so a read-only file is refused before anything is made.
  struct stat old_st;
  const bool exists = ::stat(target.c_str(), &old_st) == 0;
  Fd old_file;
  if (exists && S_ISREG(old_st.st_mode)) {
    // O_NONBLOCK in case the name was swapped for a FIFO since the stat.
    old_file = Fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!old_file.IsOpen()) return {errno};
  }

  std::string temp = parts.dir + "/." + parts.base.substr(0, 200) + ".XXXXXX";
  Fd temp_file(::mkostemp(temp.data(), O_CLOEXEC));
  // No new file can be made in that folder (it is read-only, say), but the
  // file itself is writable: what a plain create would do.
  if (!temp_file.IsOpen()) {
    const int error = errno;
    return {old_file.IsOpen() ? WriteInPlace(old_file, target, bytes) : error};
  }

  int error = 0;
  if (old_file.IsOpen()) {
    // Before the chmod, as a chown may clear set-id bits.
    KeepOwnerAndGroup(temp_file.get(), old_st);
    if (::fchmod(temp_file.get(), old_st.st_mode & 07777) != 0) error = errno;
  } else {
    // mkstemp creates 0600; a new picture gets what an ordinary create gives.
    if (::fchmod(temp_file.get(), 0666 & ~CurrentUmask()) != 0) error = errno;
  }
  if (error == 0 &&
      (!WriteFully(temp_file.get(), bytes.data(), bytes.size()) || !Sync(temp_file.get())))
    error = errno;
  if (!temp_file.Close() && error == 0) error = errno;
  // rename() onto a directory fails, so a directory at `target` is never replaced.
  int rename_error = 0;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = rename_error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    // A sticky folder lets only the owner replace a file, though others may
    // be allowed to write it.
    if ((rename_error == EPERM || rename_error == EACCES) && old_file.IsOpen())
      return {WriteInPlace(old_file, target, bytes)};
    return {error};
  }
  SyncDirectory(parts.dir);
  return {};
}

}  // namespace quorvane
