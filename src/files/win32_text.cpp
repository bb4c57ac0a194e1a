/*
 * Converts between UTF-8 and UTF-16 by calling the Windows conversion twice, once to measure and
 * once to fill a string of that length. Utf16 and WidePath share one helper and differ in its
 * flags: the first lets bad bytes be replaced, the second refuses them.
 */
#include "files/win32_text.hpp"

#include <windows.h>

#include <algorithm>
#include <climits>

namespace quorvane {

namespace {

// UTF-8 to UTF-16 with MultiByteToWideChar's `flags`: false where it fails.
bool ToUtf16(std::string_view text, DWORD flags, std::wstring& wide) {
  wide.clear();
  // The Windows call fails on a length of zero, so empty text has to succeed here.
  if (text.empty()) return true;
  if (text.size() > INT_MAX) return false;
  const int size = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, flags, text.data(), size, nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<std::size_t>(n));
  return ::MultiByteToWideChar(CP_UTF8, flags, text.data(), size, wide.data(), n) == n;
}

}  // namespace

std::wstring Utf16(std::string_view text) {
  std::wstring wide;
  ToUtf16(text, 0, wide);
  return wide;
}

std::string Utf8(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  // The length is passed, so n counts no terminator and is the exact size of the result.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string utf8(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

bool WidePath(const std::string& path, std::wstring& wide) {
  if (!ToUtf16(path, MB_ERR_INVALID_CHARS, wide)) return false;
  // An embedded NUL would cut the name short at the call.
  if (wide.find(L'\0') != std::wstring::npos) return false;
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return true;
}

}  // namespace quorvane
