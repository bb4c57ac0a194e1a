#include "io_interpose.hpp"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace quorvane::fault {
namespace {

// Plain data only: the wrappers may run before main and after exit.
std::atomic<int> armed{-1};  // a FailingCall, or -1
char armed_folder[PATH_MAX];
std::atomic<int> injected{0};

// A regular file whose path lies inside the armed folder.
bool Targets(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  const std::size_t folder_length = std::strlen(armed_folder);
  return std::strncmp(path, armed_folder, folder_length) == 0 && path[folder_length] == '/';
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

}  // namespace quorvane::fault

using quorvane::fault::FailingCall;

// The real calls go straight to the kernel, so the wrappers need no dlsym.
extern "C" int close(int fd) {
  const bool fail = quorvane::fault::ShouldFail(FailingCall::Close, fd);  // before the fd is gone
  const long result = ::syscall(SYS_close, fd);
  if (fail) return quorvane::fault::Injected();
  return static_cast<int>(result);
}

extern "C" int fsync(int fd) {
  const long result = ::syscall(SYS_fsync, fd);
  if (quorvane::fault::ShouldFail(FailingCall::Fsync, fd)) return quorvane::fault::Injected();
  return static_cast<int>(result);
}
