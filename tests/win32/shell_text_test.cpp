// The filter list the common dialogs take.
#include <gtest/gtest.h>

#include <string>

#include "ui/win32/dialogs.hpp"

namespace quorvane {
namespace {

TEST(Win32ShellText, DialogFilterIsTheSavePatternListNulSeparated) {
  const std::wstring filter = DialogFilter(kSavePatterns);
  // Labels and patterns alternate, and the comparison is exact, so order and the spacing inside a
  // label both count.
  const std::wstring expected[] = {L"53c indexed (*.53c)",
                                   L"*.53c",
                                   L"ZX attributes(*.atr)",
                                   L"*.atr",
                                   L"ZX 6912 screen(*.scr)",
                                   L"*.scr",
                                   L"Bitmap image(*.bmp)",
                                   L"*.bmp",
                                   L"Portable Network Graphics(*.png)",
                                   L"*.png",
                                   L"ZX tape(*.tap)",
                                   L"*.tap"};
  // Start of the current part: the first label has 19 characters, so its NUL is at 19 and "*.53c"
  // starts at 20.
  std::size_t position = 0;
  for (const std::wstring& part : expected) {
    const std::size_t end = filter.find(L'\0', position);
    // Must stop the test here, since npos + 1 wraps to 0 and the walk would start over.
    ASSERT_NE(end, std::wstring::npos);
    EXPECT_EQ(filter.substr(position, end - position), part);
    position = end + 1;
  }
  // The list ends with an empty string: a second NUL right after the last.
  ASSERT_EQ(position + 1, filter.size());
  // The size check leaves exactly one stored character, so this index is in range.
  EXPECT_EQ(filter[position], L'\0');
}

}  // namespace
}  // namespace quorvane
