#include <windows.h>

#include "files/identity.hpp"
#include "files/win32_text.hpp"

namespace quorvane {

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

std::string FileNameKey(const std::string& name) {
  std::wstring wide;
  if (name.empty() || !WidePath(name, wide)) return name;
  // Ordinal upper case, as NTFS compares names; no locale's rules.
  ::CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  return Utf8(wide);
}

}  // namespace quorvane
