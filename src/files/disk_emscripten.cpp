// What disk_posix.cpp calls and Emscripten's C library declares but does not
// define. Its in-memory files have no extended attributes, as a file system
// without them answers; random bits come from the browser's generator.

#include <sys/types.h>
// After sys/types.h, which gives it size_t.
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

extern "C" {

ssize_t flistxattr(int, char*, size_t) {
  errno = ENOTSUP;
  return -1;
}

ssize_t fgetxattr(int, const char*, void*, size_t) {
  errno = ENOTSUP;
  return -1;
}

int fsetxattr(int, const char*, const void*, size_t, int) {
  errno = ENOTSUP;
  return -1;
}

int fremovexattr(int, const char*) {
  errno = ENOTSUP;
  return -1;
}

ssize_t getrandom(void* buffer, size_t length, unsigned) {
  if (length > 256) length = 256;  // getentropy's most
  return getentropy(buffer, length) == 0 ? static_cast<ssize_t>(length) : -1;
}
}
