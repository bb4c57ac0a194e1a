#pragma once

// Windows only: the one place where the program's UTF-8 meets the UTF-16 of
// Windows' wide calls.

#include <string>
#include <string_view>

namespace quorvane {

// Text for the wide calls. Bytes that are not UTF-8 become U+FFFD, so a
// stray byte costs one character of a message, not the message.
std::wstring Utf16(std::string_view text);

// What a wide call gave back; a lone surrogate becomes U+FFFD.
std::string Utf8(std::wstring_view text);

// A path for the wide calls, forward slashes made backslashes. False for
// bytes that are not UTF-8 or a NUL, which no file can be named.
bool WidePath(const std::string& path, std::wstring& wide);

}  // namespace quorvane
