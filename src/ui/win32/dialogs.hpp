#pragma once

#include <string>
#include <string_view>

#include "files/win32_text.hpp"
#include "ui/editor.hpp"
#include "ui/win32/win32.hpp"

namespace quorvane {

// A "label|pattern|label|pattern" list as the common dialogs want it: each
// '|' a NUL, the whole ended by a second NUL.
std::wstring DialogFilter(std::string_view patterns);

// Modal message box owned by `owner`, one OK button.
void ShowMessageBox(HWND owner, std::string_view title, std::string_view text);

// The common open or save dialog, first pattern selected, no file name. Open
// accepts a name that does not exist yet in a folder that does; Save neither
// asks before replacing nor adds an extension. Neither changes the current
// folder. Cancelled gives an empty path.
FileChoice RunFileDialog(HWND owner, FileDialogKind kind, std::string_view title,
                         std::string_view patterns, const std::string& start_folder);

}  // namespace quorvane
