// The menu texts every shell reads: what they show, and their access keys.
#include "ui/menus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// Each expected row is the menu's title followed by its items in order, so got starts with the
// title. The empty strings are separators, which must come through as empty texts.
TEST(MenuTexts, ShownTextsAreTheFixedOnesWithoutTheirMarkers) {
  const std::vector<std::vector<std::string>> shown = {
      {"File", "New\tCtrl+N", "Open\tCtrl+O", "Save\tCtrl+S", "", "Quit\tCtrl+Q"},
      {"View", "ZX", "53c", "", "Grid"},
      {"Draw", "Pen", "Pick Color", "Line", "Fill", "Circle"},
  };
  // Stops the test on a mismatch, since the loop below uses one index for both kMenus and shown.
  ASSERT_EQ(std::size(kMenus), shown.size());
  for (std::size_t m = 0; m < shown.size(); ++m) {
    std::vector<std::string> got = {WithoutMnemonic(kMenus[m].title)};
    for (const MenuItem& item : kMenus[m].items) got.push_back(WithoutMnemonic(item.text));
    EXPECT_EQ(got, shown[m]) << m;
  }
}

TEST(MenuTexts, MarkersAndLiteralAmpersands) {
  struct Case {
    const char* text;
    const char* shown;
    char key;
  };
  // A single & is dropped and the character after it becomes the key in upper case, so P&ick gives
  // I. A double && leaves one & and sets no key. After the tab a marker is still dropped but gives
  // no key, and a & at the very end stays in the text.
  const Case cases[] = {
      {"&File", "File", 'F'},
      {"P&ick Color", "Pick Color", 'I'},
      {"&53c", "53c", '5'},
      {"&Open\tCtrl+O", "Open\tCtrl+O", 'O'},
      {"Black && &White", "Black & White", 'W'},
      {"A&&B", "A&B", 0},
      {"Save\tCtrl+&S", "Save\tCtrl+S", 0},  // a key is chosen in the text, not the key name
      {"Plain", "Plain", 0},
      {"Trailing&", "Trailing&", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithoutMnemonic(c.text), c.shown) << c.text;
    EXPECT_EQ(MnemonicOf(c.text), c.key) << c.text;
  }
  static_assert(MnemonicOf("&View") == 'V');
  // The first two & leave one, the third marks D, so the result is &Draw with five characters.
  EXPECT_EQ(WithoutMnemonic("&&&Draw").size(), 5u);
}

// Alt and the letter must reach one title, and in an open menu one item.
TEST(MenuTexts, EveryTitleAndItemHasAKeyUnlikeTheOthersInItsMenu) {
  std::set<char> titles;
  for (const Menu& menu : kMenus) {
    SCOPED_TRACE(std::string(menu.title));
    EXPECT_NE(MnemonicOf(menu.title), 0);
    EXPECT_TRUE(titles.insert(MnemonicOf(menu.title)).second);
    // A fresh set for each menu lets two menus use the same letter, while insert reports false for
    // a repeat within one.
    std::set<char> items;
    for (const MenuItem& item : menu.items) {
      if (item.text.empty()) continue;
      EXPECT_NE(MnemonicOf(item.text), 0) << item.text;
      EXPECT_TRUE(items.insert(MnemonicOf(item.text)).second) << item.text;
    }
  }
}

TEST(MenuKinds, FileItemsArePlainTheViewsOneRadioGroupGridAndToolsChecked) {
  std::vector<std::vector<MenuItemKind>> kinds;
  for (const Menu& menu : kMenus) {
    kinds.emplace_back();
    for (const MenuItem& item : menu.items)
      if (!item.text.empty()) kinds.back().push_back(item.kind);
  }
  using K = MenuItemKind;
  EXPECT_EQ(kinds,
            (std::vector<std::vector<K>>{{K::Plain, K::Plain, K::Plain, K::Plain},
                                         {K::Radio, K::Radio, K::Check},
                                         {K::Check, K::Check, K::Check, K::Check, K::Check}}));
}

TEST(MenuKinds, TheDrawMenuAndTheToolStripCarryTheDrawToolsEachOnce) {
  std::vector<int> menu, strip, expected(std::begin(kDrawTools), std::end(kDrawTools));
  // Index 2 is the Draw menu, whose items must stand in the order of kDrawTools.
  for (const MenuItem& item : kMenus[2].items) menu.push_back(item.command);
  EXPECT_EQ(menu, expected);
  std::set<int> resources;
  for (const ToolStripButton& button : kToolStrip) {
    strip.push_back(button.command);
    resources.insert(button.resource);
  }
  // The strip may order its buttons freely, so both lists are sorted; as vectors they still show a
  // missing or doubled tool.
  std::sort(strip.begin(), strip.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(strip, expected);
  EXPECT_EQ(resources, (std::set<int>{200, 201, 202, 203, 204}));
}

}  // namespace
}  // namespace quorvane
