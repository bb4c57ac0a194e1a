#include "files/file_head.hpp"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>

#include "files/win32_path.hpp"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quorvane {

#ifdef _WIN32

std::uint64_t ReadFileHead(const std::string& path, std::size_t max_size,
                           std::vector<std::uint8_t>& head) {
  head.clear();
  std::wstring wide;
  if (!WidePath(path, wide)) return 0;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return 0;
  HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  LARGE_INTEGER size{};
  if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    head.resize(std::min<std::uint64_t>(max_size, static_cast<std::uint64_t>(size.QuadPart)));
    DWORD n = 0;
    if (!::ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &n, nullptr)) n = 0;
    head.resize(n);
  }
  ::CloseHandle(file);
  return head.empty() ? 0 : static_cast<std::uint64_t>(size.QuadPart);
}

#else

std::uint64_t ReadFileHead(const std::string& path, std::size_t max_size,
                           std::vector<std::uint8_t>& head) {
  head.clear();
  // Only regular files are opened here: opening a device can do things.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    head.resize(std::min<std::size_t>(max_size, static_cast<std::size_t>(st.st_size)));
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  ::close(fd);
  return head.empty() ? 0 : static_cast<std::uint64_t>(st.st_size);
}

#endif

}  // namespace quorvane
