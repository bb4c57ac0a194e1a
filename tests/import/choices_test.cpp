#include <gtest/gtest.h>

#include "convert/import_choices.hpp"

namespace quorvane::convert {
namespace {

TEST(ImportChoices, RowsListsRangesAndPresets) {
  RowSet neutral, normal, listed;
  for (int i = 0; i < 12; ++i) neutral[i] = true;  // black, the greys, white
  for (int i = 0; i < kPaletteSize; ++i) normal[i] = (Palette[i].attribute & 0x40) == 0;
  for (int i = 0; i <= 35; ++i) listed[i] = true;
  listed[40] = listed[52] = true;
  struct Case {
    const char* text;
    RowSet expected;
  };
  for (const Case& c :
       {Case{"neutral", neutral}, Case{"normal", normal}, Case{"0-35,40,52", listed},
        Case{"52,40,0-35", listed}, Case{"71", RowSet().set(71)}, Case{"3-3", RowSet().set(3)}}) {
    RowSet rows;
    std::string error;
    EXPECT_TRUE(ParseRows(c.text, rows, error)) << c.text << ": " << error;
    EXPECT_EQ(rows, c.expected) << c.text;
  }
  EXPECT_EQ(normal.count(), 36u);
  for (const char* bad : {"", "72", "5-3", "1,,2", "a", "-1", "0-", "3.5", "neutral,1"}) {
    RowSet rows;
    std::string error;
    EXPECT_FALSE(ParseRows(bad, rows, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace quorvane::convert
