#pragma once

#include <string>

namespace quorvane {

// Windows only: the UTF-16 form of a UTF-8 path for the wide calls, with
// forward slashes made backslashes. False for bytes that are not UTF-8, which
// no file can be named.
bool WidePath(const std::string& path, std::wstring& wide);

}  // namespace quorvane
