#include "io_interpose.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace quorvane::fault {
namespace {

// Plain data only: the wrappers may run before main and after exit.
std::atomic<int> armed{-1};  // a FailingCall, or -1
char armed_folder[PATH_MAX];
std::atomic<int> injected{0};
std::atomic<bool> fill_armed{false};
char fill_file[PATH_MAX];
char fill_filler[PATH_MAX];

std::string_view PathOf(int fd, char (&path)[PATH_MAX]) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  return n <= 0 ? std::string_view() : std::string_view(path, std::size_t(n));
}

void FillAfterTruncate(int fd) {
  char path[PATH_MAX];
  if (!fill_armed.load() || PathOf(fd, path) != fill_file) return;
  const int filler = ::open(fill_filler, O_WRONLY | O_APPEND);
  if (filler < 0) return;
  static const char chunk[512] = {};
  while (::write(filler, chunk, sizeof chunk) > 0) {
  }
  while (::write(filler, chunk, 1) > 0) {
  }
  ::syscall(SYS_close, filler);
}

// A regular file whose path lies inside the armed folder.
bool Targets(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char path[PATH_MAX];
  const std::string_view name = PathOf(fd, path);
  const std::size_t folder_length = std::strlen(armed_folder);
  return name.size() > folder_length && name.starts_with(armed_folder) &&
         name[folder_length] == '/';
}

bool ShouldFail(FailingCall call, int fd) {
  return armed.load() == static_cast<int>(call) && Targets(fd);
}

int Injected() {
  ++injected;
  errno = EIO;
  return -1;
}

}  // namespace

void ArmIoFault(FailingCall call, const std::string& folder) {
  std::snprintf(armed_folder, sizeof armed_folder, "%s", folder.c_str());
  injected = 0;
  armed = static_cast<int>(call);
}

void DisarmIoFault() { armed = -1; }

int IoFaultsInjected() { return injected.load(); }

TruncateFill::TruncateFill(const std::string& file, const std::string& filler) {
  std::snprintf(fill_file, sizeof fill_file, "%s", file.c_str());
  std::snprintf(fill_filler, sizeof fill_filler, "%s", filler.c_str());
  fill_armed = true;
}

TruncateFill::~TruncateFill() { fill_armed = false; }

}  // namespace quorvane::fault

using quorvane::fault::FailingCall;

// The real calls go straight to the kernel, so the wrappers need no dlsym.
extern "C" int close(int fd) {
  const bool fail = quorvane::fault::ShouldFail(FailingCall::Close, fd);  // before the fd is gone
  const long result = ::syscall(SYS_close, fd);
  if (fail) return quorvane::fault::Injected();
  return static_cast<int>(result);
}

extern "C" int ftruncate(int fd, off_t length) {
  const long result = ::syscall(SYS_ftruncate, fd, length);
  if (result == 0) quorvane::fault::FillAfterTruncate(fd);
  return static_cast<int>(result);
}

extern "C" int fsync(int fd) {
  const long result = ::syscall(SYS_fsync, fd);
  if (quorvane::fault::ShouldFail(FailingCall::Fsync, fd)) return quorvane::fault::Injected();
  return static_cast<int>(result);
}
