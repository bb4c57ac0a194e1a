#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "ui/editor.hpp"

// The menus and shortcuts as both shells build them; each item reaches the
// Editor through Dispatch by its CommandId.
namespace quorvane {

// Texts carry their access key as an "&" before its letter ("&&" is an "&"
// itself), the marker Qt and Win32 menus both read; the part after a tab
// names the shortcut. Within a menu, and among the titles, no two keys are alike.
struct MenuItem {
  std::string_view text;  // empty: a separator
  int command;
};

struct Menu {
  std::string_view title;
  std::span<const MenuItem> items;
};

inline constexpr MenuItem kFileMenuItems[] = {{"&New\tCtrl+N", kCommandNew},
                                              {"&Open\tCtrl+O", kCommandOpen},
                                              {"&Save\tCtrl+S", kCommandSave},
                                              {"", 0},
                                              {"&Quit\tCtrl+Q", kCommandQuit}};
inline constexpr MenuItem kViewMenuItems[] = {
    {"&ZX", kCommandZx}, {"&53c", kCommand53c}, {"", 0}, {"&Grid", kCommandGrid}};
inline constexpr MenuItem kDrawMenuItems[] = {{"&Pen", kCommandPen},
                                              {"P&ick Color", kCommandPickColor},
                                              {"&Line", kCommandLine},
                                              {"&Fill", kCommandFill},
                                              {"&Circle", kCommandCircle}};
inline constexpr Menu kMenus[] = {
    {"&File", kFileMenuItems}, {"&View", kViewMenuItems}, {"&Draw", kDrawMenuItems}};

// The text as a menu shows it: the markers gone, "&&" one "&". Not
// constexpr: Emscripten's libc++ has no constexpr std::string.
inline std::string WithoutMnemonic(std::string_view text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

// The access key, upper case, or 0 for none: the letter after the first
// single "&" in front of the tab.
constexpr char MnemonicOf(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size() && text[i] != '\t'; ++i) {
    if (text[i] != '&') continue;
    const char key = text[i + 1];
    if (key == '&') {
      ++i;
      continue;
    }
    if (key == '\t') return 0;
    return key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : key;
  }
  return 0;
}

// The View and Draw items carry check marks, the File items none.
constexpr bool IsMarked(int command) { return command >= kCommandZx; }

// Ctrl + an upper-case letter; the menu texts only name the keys. Registered
// in this order.
struct Shortcut {
  char key;
  int command;
};
inline constexpr Shortcut kShortcuts[] = {
    {'O', kCommandOpen}, {'S', kCommandSave}, {'N', kCommandNew}, {'Q', kCommandQuit}};

// The tool strip, top to bottom (not the Draw menu's order), and each
// button's icon: resources/icons/tools/ICON.png.
struct ToolStripButton {
  int command;
  std::string_view icon;
};
inline constexpr ToolStripButton kToolStrip[] = {
    {kCommandLine, "line"}, {kCommandCircle, "circle"}, {kCommandPickColor, "pick"},
    {kCommandPen, "pen"},   {kCommandFill, "fill"},
};

}  // namespace quorvane
