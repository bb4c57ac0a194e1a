#include "ui/win32/dialogs.hpp"

#include <vector>

namespace quorvane {

std::wstring DialogFilter(std::string_view patterns) {
  std::wstring filter = Utf16(patterns);
  for (wchar_t& c : filter)
    if (c == L'|') c = L'\0';
  filter.push_back(L'\0');
  filter.push_back(L'\0');
  return filter;
}

void ShowMessageBox(HWND owner, std::string_view title, std::string_view text) {
  MessageBoxW(owner, Utf16(text).c_str(), Utf16(title).c_str(), MB_OK);
}

FileChoice RunFileDialog(HWND owner, FileDialogKind kind, std::string_view title,
                         std::string_view patterns, const std::string& start_folder) {
  const std::wstring filter = DialogFilter(patterns);
  const std::wstring wide_title = Utf16(title);
  const std::wstring folder = Utf16(start_folder);
  // Room for the longest path the system takes.
  std::vector<wchar_t> name(32768, L'\0');

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.lpstrTitle = wide_title.c_str();
  // The dialog would otherwise make the chosen folder the current one, and
  // every later dialog start there.
  dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  const BOOL chosen =
      kind == FileDialogKind::Open ? GetOpenFileNameW(&dialog) : GetSaveFileNameW(&dialog);
  if (!chosen || name[0] == L'\0') return {};
  return FileChoice{Utf8(name.data()), dialog.nFilterIndex > 0 ? int(dialog.nFilterIndex) - 1 : 0};
}

}  // namespace quorvane
