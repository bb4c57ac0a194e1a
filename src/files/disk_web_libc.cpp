// The calls disk_posix.cpp makes that the browser's C library lacks. Its file
// system (MEMFS) has no extended attributes, which disk_posix.cpp treats as
// a file system without them; random bits come from getentropy.
// sys/random.h uses size_t without declaring it: cstddef goes first.
// clang-format off
#include <cstddef>
#include <sys/random.h>
// clang-format on
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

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
  // getentropy gives at most 256 bytes at a time.
  if (length > 256) length = 256;
  if (getentropy(buffer, length) != 0) return -1;
  return static_cast<ssize_t>(length);
}

}  // extern "C"
