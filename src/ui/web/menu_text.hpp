#pragma once

#include <string>
#include <string_view>

// Menu texts as the page shows them. A text may mark its access key with '&'
// ("&Open\tCtrl+O"); "&&" stands for a literal '&'. The part after a tab
// names the shortcut.
namespace quorvane {

struct MenuText {
  std::string label;     // without the markers
  std::string shortcut;  // after the tab, or empty
  char access_key = 0;   // the marked letter, upper case, or 0
};

inline MenuText SplitMenuText(std::string_view text) {
  MenuText result;
  const std::size_t tab = text.find('\t');
  if (tab != std::string_view::npos) {
    result.shortcut = std::string(text.substr(tab + 1));
    text = text.substr(0, tab);
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != '&' && result.access_key == 0) {
        const char c = text[i];
        result.access_key = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
      }
    }
    result.label += text[i];
  }
  return result;
}

}  // namespace quorvane
