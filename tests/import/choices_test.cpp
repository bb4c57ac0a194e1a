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

TEST(ImportChoices, LevelsAutoOrTwoGreyLevels) {
  Levels levels;
  std::string error;
  ASSERT_TRUE(ParseLevels("16,235", levels, error)) << error;
  EXPECT_FALSE(levels.automatic);
  EXPECT_EQ(levels.black, 16);
  EXPECT_EQ(levels.white, 235);
  ASSERT_TRUE(ParseLevels("auto", levels, error)) << error;
  EXPECT_TRUE(levels.automatic);
  for (const char* bad : {"", "16", "16,", ",235", "235,16", "7,7", "0,256", "-1,20", "1.5,20",
                          "16,235,240", "Auto"}) {
    EXPECT_FALSE(ParseLevels(bad, levels, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

TEST(ImportChoices, MatchNamesTheViewAndTheDistance) {
  const MatchChoice* former = FindMatchChoice("zx-ciede2000");
  ASSERT_NE(former, nullptr);
  EXPECT_EQ(former->match, Match::Zx);
  EXPECT_EQ(former->distance, Distance::Ciede2000);
  const MatchChoice* plain = FindMatchChoice("flat");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->distance, Distance::Balanced);
  EXPECT_EQ(FindMatchChoice("oklab"), nullptr);
}

}  // namespace
}  // namespace quorvane::convert
