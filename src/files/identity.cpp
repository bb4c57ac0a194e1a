#include "files/identity.hpp"

#ifdef _WIN32
#include <windows.h>

#include "files/win32_path.hpp"
#else
#include <sys/stat.h>
#endif

namespace quorvane {

#ifdef _WIN32

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  std::wstring wide;
  if (!WidePath(path, wide)) return std::nullopt;
  // No access asked: enough to read the identity of a file open elsewhere or
  // locked against reading. Backup semantics let a folder be opened too.
  HANDLE file =
      ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = ::GetFileInformationByHandle(file, &info) != 0;
  ::CloseHandle(file);
  if (!ok) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

#else

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

#endif

}  // namespace quorvane
