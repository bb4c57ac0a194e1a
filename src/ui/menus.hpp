#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "ui/editor.hpp"

// The menus, shortcuts and tool strip as every shell builds them; each item
// reaches the Editor through Dispatch by its CommandId.
namespace quorvane {

// Texts carry their access key as an "&" before its letter ("&&" is an "&"
// itself), the marker Qt and Win32 menus both read; the part after a tab
// names the shortcut. Within a menu, and among the titles, no two keys are alike.
// Plain items do something; Check items show whether they are on; the Radio
// items next to each other in a menu form one group, one of them marked.
// The Editor says which marks are set (MenuMarks).
enum class MenuItemKind { Plain, Check, Radio };

struct MenuItem {
  std::string_view text;  // empty: a separator
  int command;
  MenuItemKind kind = MenuItemKind::Plain;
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
inline constexpr MenuItem kViewMenuItems[] = {{"&ZX", kCommandZx, MenuItemKind::Radio},
                                              {"&53c", kCommand53c, MenuItemKind::Radio},
                                              {"", 0},
                                              {"&Grid", kCommandGrid, MenuItemKind::Check}};
inline constexpr MenuItem kDrawMenuItems[] = {
    {"&Pen", kCommandPen, MenuItemKind::Check},
    {"P&ick Color", kCommandPickColor, MenuItemKind::Check},
    {"&Line", kCommandLine, MenuItemKind::Check},
    {"&Fill", kCommandFill, MenuItemKind::Check},
    {"&Circle", kCommandCircle, MenuItemKind::Check}};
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

// Every command a menu item carries has its place in an array of kCommandCount.
static_assert([] {
  for (const Menu& menu : kMenus)
    for (const MenuItem& item : menu.items)
      if (item.command < 0 || item.command >= kCommandCount) return false;
  return true;
}());

// Ctrl + an upper-case letter; the menu texts only name the keys. Registered
// in this order.
struct Shortcut {
  char key;
  int command;
};
inline constexpr Shortcut kShortcuts[] = {
    {'O', kCommandOpen}, {'S', kCommandSave}, {'N', kCommandNew}, {'Q', kCommandQuit}};

// The draw tools, in the Draw menu's order: the values CurrentTool takes.
inline constexpr int kDrawTools[] = {kCommandPen, kCommandPickColor, kCommandLine, kCommandFill,
                                     kCommandCircle};

// The tool strip, top to bottom (not the Draw menu's order), and each
// button's icon: resources/icons/tools/ICON.png, and in the Windows
// executable the icon group `resource` (resources/windows/quorvane.rc).
struct ToolStripButton {
  int command;
  std::string_view icon;
  int resource;
};
inline constexpr ToolStripButton kToolStrip[] = {
    {kCommandLine, "line", 203}, {kCommandCircle, "circle", 204}, {kCommandPickColor, "pick", 201},
    {kCommandPen, "pen", 202},   {kCommandFill, "fill", 200},
};

}  // namespace quorvane
