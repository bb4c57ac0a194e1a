#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "files/disk.hpp"
#include "files/read_to_end.hpp"
#include "files/rewrite_in_place.hpp"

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

// ReadFully in the shape the shared reading takes.
auto ReaderOf(int fd) {
  return [fd](std::uint8_t* data, std::size_t size) -> long long {
    const ssize_t n = ReadFully(fd, data, size);
    return n >= 0 ? n : -(errno != 0 ? errno : EIO);
  };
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

bool Truncate(int fd, off_t length) {
  while (::ftruncate(fd, length) != 0) {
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

// Whether the kernel's protected_symlinks rule lets this process follow a
// link owned by `link_uid` in `folder`, whether or not the rule is on here:
// in a sticky world-writable folder (/tmp) only links of the user's own or of
// the folder's owner are followed, so no other user can redirect a save.
bool MayFollow(const std::string& folder, uid_t link_uid) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return false;
  if ((st.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return link_uid == st.st_uid || link_uid == ::geteuid();
}

// Pushes the names of `path` onto `pending`, the first name last.
void PushComponents(std::string_view path, std::vector<std::string>& pending) {
  std::size_t end = path.size();
  while (end > 0) {
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    if (end > begin) pending.emplace_back(path.substr(begin, end - begin));
    if (slash == std::string_view::npos) break;
    end = slash;
  }
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? folder + name : folder + "/" + name;
}

// The folder above `folder`, which has no links in it.
std::string Parent(const std::string& folder) {
  if (folder == "/") return folder;
  if (folder == "." || folder == ".." || folder.ends_with("/..")) return Join(folder, "..");
  const std::size_t slash = folder.rfind('/');
  return slash == 0 ? "/" : folder.substr(0, slash);
}

// Resolves every link in `path`, name by name as the kernel does, to the name a
// save must write; a relative link goes from the folder the link is in. A
// dangling link gives the name it points to, so the save creates that file.
// 0, or ELOOP for a loop, EACCES for a link that MayFollow refuses, or the
// errno of a missing or unreadable folder or link.
int ResolveLinks(const std::string& path, std::string& resolved) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit
  if (path.empty()) return ENOENT;
  std::vector<std::string> pending;
  PushComponents(path, pending);
  resolved = path.front() == '/' ? "/" : ".";
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      resolved = Parent(resolved);
      continue;
    }
    std::string next = Join(resolved, name);
    struct stat st;
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno != ENOENT || !pending.empty()) return errno;
      resolved = std::move(next);  // the file the save creates
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      resolved = std::move(next);
      continue;
    }
    if (++links > kMaxLinks) return ELOOP;
    if (!MayFollow(resolved, st.st_uid)) return EACCES;
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(next.c_str(), buffer, sizeof buffer);
    if (n < 0) return errno;
    if (n == 0 || n == static_cast<ssize_t>(sizeof buffer)) return ENAMETOOLONG;
    if (buffer[0] == '/') resolved = "/";
    PushComponents(std::string_view(buffer, static_cast<std::size_t>(n)), pending);
  }
  return 0;
}

// The old file's owner and group on the new one. False where this user may
// not give them (another user's file, or a group the user is not in): the
// new file would hand the old one's rights to another owner or group.
bool KeepOwnerAndGroup(int fd, const struct stat& old) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (st.st_uid == old.st_uid && st.st_gid == old.st_gid) return true;
  return ::fchown(fd, old.st_uid, old.st_gid) == 0;
}

// The names of a file's extended attributes, each ending in '\0'. A file
// system without them has none.
bool ListAttributes(int fd, std::string& names) {
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      names.clear();
      return errno == ENOTSUP;
    }
    names.resize(static_cast<std::size_t>(size));
    const ssize_t n = ::flistxattr(fd, names.data(), names.size());
    if (n >= 0) {
      names.resize(static_cast<std::size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: one was added meanwhile
  }
}

bool GetAttribute(int fd, const char* name, std::string& value) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t n = ::fgetxattr(fd, name, value.data(), value.size());
    if (n >= 0) {
      value.resize(static_cast<std::size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

bool HasName(std::string_view names, std::string_view name) {
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = names.find('\0', at);
    if (names.substr(at, end - at) == name) return true;
    at = end == std::string_view::npos ? names.size() : end + 1;
  }
  return false;
}

// Gives `to` exactly the extended attributes of `from`, the ACL among them
// (system.posix_acl_access) and none that the folder's default ACL gave it.
// False where one cannot be set or removed (a security label, say).
bool CopyAttributes(int from, int to) {
  std::string from_names, to_names, value, existing;
  if (!ListAttributes(from, from_names) || !ListAttributes(to, to_names)) return false;
  for (const char* name = from_names.c_str(); name < from_names.c_str() + from_names.size();
       name += std::strlen(name) + 1) {
    if (!GetAttribute(from, name, value)) return false;
    if (GetAttribute(to, name, existing) && existing == value) continue;
    if (::fsetxattr(to, name, value.data(), value.size(), 0) != 0) return false;
  }
  for (const char* name = to_names.c_str(); name < to_names.c_str() + to_names.size();
       name += std::strlen(name) + 1) {
    if (!HasName(from_names, name) && ::fremovexattr(to, name) != 0) return false;
  }
  return true;
}

bool OverSizeLimit(std::size_t size) {
  rlimit limit;
  return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
         size > limit.rlim_cur;
}

// The open file as RewriteInPlace works on it. `readable` is false for a
// file the user may write but not read: its old bytes cannot be kept, so it
// is not rewritten (EACCES).
class InPlaceFile {
 public:
  InPlaceFile(int fd, bool readable) : fd_(fd), readable_(readable) {}
  int ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size) const {
    if (!readable_) return EACCES;
    while (size > 0) {
      const ssize_t n = ::pread(fd_, data, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return EAGAIN;  // shorter than a moment ago: changed meanwhile
      data += n, offset += static_cast<std::uint64_t>(n), size -= static_cast<std::size_t>(n);
    }
    return 0;
  }
  int WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) const {
    while (size > 0) {
      const ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;  // ENOSPC, EDQUOT and EFBIG included
      data += n, offset += static_cast<std::uint64_t>(n), size -= static_cast<std::size_t>(n);
    }
    return 0;
  }
  int Resize(std::uint64_t size) const {
    return Truncate(fd_, static_cast<off_t>(size)) ? 0 : errno;
  }
  int Sync() const { return quorvane::Sync(fd_) ? 0 : errno; }
  // close() of a second descriptor flushes as the last would, and the file
  // stays open for putting the old bytes back.
  int Finish() const {
    Fd copy(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
    if (!copy.IsOpen()) return errno;
    return copy.Close() ? 0 : errno;
  }

 private:
  int fd_;
  bool readable_;
};

// Rewrites an existing file where it is, through `file`, open for writing:
// the old bytes stay exactly as they were on any failure. 0, or the errno.
int WriteInPlace(const Fd& file, bool readable, const struct stat& old,
                 std::span<const std::uint8_t> bytes) {
  InPlaceFile in_place(file.get(), readable);
  return disk_detail::RewriteInPlace(in_place, static_cast<std::uint64_t>(old.st_size), bytes);
}

// The temporaries of saves under way, for RemoveSaveTemporaries in a signal
// handler: plain memory and lock-free atomics only. A name is entered before
// its file is made (Creating) and leaves after the file is renamed or removed.
// Slots come in blocks, one more whenever all are taken, so every save at once
// is listed however many threads save; a block is never freed, as a handler
// may be walking it.
enum SlotState : int { kSlotFree, kSlotFilling, kSlotCreating, kSlotLive, kSlotTaken };
struct TemporarySlot {
  std::atomic<int> state{kSlotFree};
  char path[PATH_MAX];
};
struct SlotBlock {
  static constexpr int kSlots = 64;
  TemporarySlot slots[kSlots];
  std::atomic<SlotBlock*> next{nullptr};
};
SlotBlock first_slots;
std::atomic<bool> temporaries_removed{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<SlotBlock*>::is_always_lock_free);

// A slot holding `path`, Creating; null when there is no memory for one.
TemporarySlot* EnterTemporary(const std::string& path) {
  for (SlotBlock* block = &first_slots;;) {
    for (TemporarySlot& slot : block->slots) {
      int expected = kSlotFree;
      if (slot.state.compare_exchange_strong(expected, kSlotFilling)) {
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(kSlotCreating);
        return &slot;
      }
    }
    SlotBlock* next = block->next.load();
    if (next == nullptr) {
      SlotBlock* fresh = new (std::nothrow) SlotBlock;
      if (fresh == nullptr) return nullptr;
      // Another thread may have added one meanwhile: then that one is next.
      if (block->next.compare_exchange_strong(next, fresh))
        next = fresh;
      else
        delete fresh;
    }
    block = next;
  }
}

// Moves a slot on from `from`; false when the signal handler has taken it (it
// then stays taken: the process is ending).
bool MoveTemporary(TemporarySlot* slot, int from, int to) {
  return slot->state.compare_exchange_strong(from, to);
}

// Holds back the signals that end a program on this thread, for as long as
// it lives: their handler never runs here while this thread makes a file, so
// it can wait for that file on another thread and find it made or not made.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal_number);
    ::pthread_sigmask(SIG_BLOCK, &ending, &old_);
  }
  ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// Six letters and digits no other save is likely to pick.
void FillRandomName(char* out) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    bits = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(::getpid()) << 32);
  }
  bits ^= ++counter * 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 6; ++i, bits /= 62) out[i] = kLetters[bits % 62];
}

// A new hidden file ".NAME.XXXXXX" (".XXXXXX" where that would be too long)
// beside the file a save writes, made with
// `mode` through the umask and the folder's default ACL, as a plain create is.
class Temporary {
 public:
  Temporary(const PathParts& parts, mode_t mode) {
    path_ = parts.dir + "/." + parts.base.substr(0, 200) + ".XXXXXX";
    // Near PATH_MAX a name that long would not fit where the file's own does.
    if (path_.size() >= PATH_MAX) path_ = parts.dir + "/.XXXXXX";
    char* letters = path_.data() + path_.size() - 6;
    if (path_.size() >= PATH_MAX) {
      error_ = ENAMETOOLONG;
      return;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      FillRandomName(letters);
      const EndingSignalsHeld held;
      TemporarySlot* slot = EnterTemporary(path_);
      if (slot == nullptr) {
        error_ = ENOMEM;  // an unlisted file could outlive Ctrl+C
        return;
      }
      // Once the handler has swept the list nothing more is made.
      if (temporaries_removed.load()) {
        MoveTemporary(slot, kSlotCreating, kSlotFree);
        error_ = ECANCELED;
        return;
      }
      fd_ = Fd(::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
      const bool opened = fd_.IsOpen();
      error_ = opened ? 0 : errno;
      if (!MoveTemporary(slot, kSlotCreating, opened ? kSlotLive : kSlotFree)) {
        // The handler took the name while the file was being made.
        if (opened) ::unlink(path_.c_str());
        fd_.Close();
        error_ = ECANCELED;
        return;
      }
      if (opened) {
        slot_ = slot;
        break;
      }
      if (error_ != EEXIST) break;
    }
    made_ = fd_.IsOpen();
  }
  ~Temporary() { Remove(); }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  bool IsOpen() const { return fd_.IsOpen(); }
  int Error() const { return error_; }
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  bool Close() { return fd_.Close(); }
  void Remove() {
    if (!made_) return;
    fd_.Close();
    ::unlink(path_.c_str());
    Forget();
  }
  // The file now has the saved file's name.
  void Forget() {
    made_ = false;
    if (TemporarySlot* slot = std::exchange(slot_, nullptr))
      MoveTemporary(slot, kSlotLive, kSlotFree);
  }

 private:
  std::string path_;
  Fd fd_;
  int error_ = 0;
  TemporarySlot* slot_ = nullptr;
  bool made_ = false;
};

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

  return disk_detail::ReadPictureBytes(ReaderOf(fd.get()), bytes);
}

std::uint64_t ReadFileHead(const std::string& path, std::size_t max_size,
                           std::vector<std::uint8_t>& head) {
  head.clear();
  // Only regular files are opened here: opening a device can do things.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  head.resize(std::min<std::size_t>(max_size, static_cast<std::size_t>(st.st_size)));
  const ssize_t n = ReadFully(fd.get(), head.data(), head.size());
  head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return head.empty() ? 0 : static_cast<std::uint64_t>(st.st_size);
}

int ReadWholeFile(const std::string& path, std::size_t max_size, std::vector<std::uint8_t>& bytes) {
  // Refused before it is opened: opening a serial port can reset the board on
  // it, and opening a FIFO wakes the program writing to it.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  // O_NONBLOCK in case the name was swapped for a FIFO since the stat.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return errno;
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  return disk_detail::ReadToEnd(static_cast<std::uint64_t>(st.st_size), max_size, bytes,
                                ReaderOf(fd.get()));
}

void RemoveSaveTemporaries() noexcept {
  temporaries_removed.store(true);
  for (SlotBlock* block = &first_slots; block != nullptr; block = block->next.load()) {
    for (TemporarySlot& slot : block->slots) {
      // A file being made is being made on another thread, which holds the
      // ending signals back meanwhile and so runs on: it is waited for, up to
      // an open() stuck on a dead network share.
      for (int wait = 0; wait < 10000 && slot.state.load() == kSlotCreating; ++wait) {
        const timespec millisecond{0, 1000000};
        ::nanosleep(&millisecond, nullptr);
      }
      for (int state : {kSlotLive, kSlotCreating}) {
        if (slot.state.compare_exchange_strong(state, kSlotTaken)) ::unlink(slot.path);
      }
    }
  }
}

WriteResult WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes) {
  // A link stays a link: the picture goes to the file it points to, and the
  // temporary beside that file, so the rename stays on one file system.
  std::string target;
  if (const int error = ResolveLinks(path, target)) return {error};
  const PathParts parts = SplitPath(target);
  if (parts.base.empty()) return {EISDIR};
  // Checked before anything is made, so the limit never stops a write part-way.
  if (OverSizeLimit(bytes.size())) return {EFBIG};

  // An existing file is replaced only where a plain create could write it,
  // so a read-only file is refused before anything is made.
  struct stat old_st;
  Fd old_file;
  bool readable = true;  // so that a rewrite in place can put the old bytes back
  if (::lstat(target.c_str(), &old_st) == 0) {
    if (S_ISDIR(old_st.st_mode)) return {EISDIR};
    // A FIFO, a device or a socket is neither opened nor replaced.
    if (!S_ISREG(old_st.st_mode)) return {EINVAL};
    // O_NOFOLLOW and O_NONBLOCK in case the name was swapped for a link or a
    // FIFO since the lstat.
    constexpr int kFlags = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    old_file = Fd(::open(target.c_str(), O_RDWR | kFlags));
    if (!old_file.IsOpen() && errno == EACCES) {
      readable = false;
      old_file = Fd(::open(target.c_str(), O_WRONLY | kFlags));
    }
    if (!old_file.IsOpen()) return {errno};
    if (::fstat(old_file.get(), &old_st) != 0) return {errno};
    if (!S_ISREG(old_st.st_mode)) return {EINVAL};
  } else if (errno != ENOENT) {
    return {errno};
  }

  // A replacement starts private and gets the old mode below; a new picture
  // gets what an ordinary create gives.
  Temporary temp(parts, old_file.IsOpen() ? 0600 : 0666);
  if (temp.Error() == ECANCELED) return {ECANCELED};
  // No new file can be made in that folder (it is read-only, say), but the
  // file itself is writable: what a plain create would do.
  if (!temp.IsOpen()) {
    return {old_file.IsOpen() ? WriteInPlace(old_file, readable, old_st, bytes) : temp.Error()};
  }
  // Where the new file cannot have the old one's owner, group, mode, ACL and
  // attributes, a replacement would hand its rights to others or drop them:
  // the file is rewritten where it is instead. The chown goes before the
  // chmod, as it may clear set-id bits.
  if (old_file.IsOpen() &&
      (!KeepOwnerAndGroup(temp.fd(), old_st) || ::fchmod(temp.fd(), old_st.st_mode & 07777) != 0 ||
       !CopyAttributes(old_file.get(), temp.fd()))) {
    temp.Remove();
    return {WriteInPlace(old_file, readable, old_st, bytes)};
  }

  int error = 0;
  if (!WriteFully(temp.fd(), bytes.data(), bytes.size()) || !Sync(temp.fd())) error = errno;
  if (!temp.Close() && error == 0) error = errno;
  // rename() onto a directory fails, so a directory at `target` is never replaced.
  int rename_error = 0;
  if (error == 0 && ::rename(temp.path().c_str(), target.c_str()) != 0)
    error = rename_error = errno;
  if (error != 0) {
    temp.Remove();
    // The file may be writable where its name cannot be replaced: a sticky
    // folder lets only the owner do that (EPERM), and a file mounted on its
    // own (a container's bind mount) cannot be renamed over (EBUSY, EXDEV).
    const bool in_place = rename_error == EPERM || rename_error == EACCES ||
                          rename_error == EBUSY || rename_error == EXDEV;
    if (in_place && old_file.IsOpen()) return {WriteInPlace(old_file, readable, old_st, bytes)};
    return {error};
  }
  temp.Forget();
  SyncDirectory(parts.dir);
  return {};
}

}  // namespace quorvane
