// The Win32 shell's text edge: UTF-8 to UTF-16 and back, and the filter list
// the common dialogs take.
#include <gtest/gtest.h>

#include <string>

#include "ui/win32/dialogs.hpp"

namespace quorvane {
namespace {

TEST(Win32ShellText, Utf8AndUtf16RoundTrip) {
  const std::string name = "C:\\Bilder\\Sch\xC3\xB6n \xE2\x9C\x93 \xF0\x9F\x8E\xA8.53c";  // ö ✓ 🎨
  const std::wstring wide = Utf16(name);
  EXPECT_EQ(wide, L"C:\\Bilder\\Sch\u00F6n \u2713 \U0001F3A8.53c");
  EXPECT_EQ(Utf8(wide), name);
  EXPECT_EQ(Utf16(""), L"");
  // A stray byte is no reason to lose the rest of the text.
  EXPECT_EQ(Utf16("a\xFF"
                  "b"),
            L"a\uFFFDb");
}

TEST(Win32ShellText, DialogFilterIsTheSavePatternListNulSeparated) {
  const std::wstring filter = DialogFilter(kSavePatterns);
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
  std::size_t position = 0;
  for (const std::wstring& part : expected) {
    const std::size_t end = filter.find(L'\0', position);
    ASSERT_NE(end, std::wstring::npos);
    EXPECT_EQ(filter.substr(position, end - position), part);
    position = end + 1;
  }
  // The list ends with an empty string: a second NUL right after the last.
  ASSERT_EQ(position + 1, filter.size());
  EXPECT_EQ(filter[position], L'\0');
}

}  // namespace
}  // namespace quorvane
