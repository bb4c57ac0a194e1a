// The converter against the editor's own Save: the same picture gives the
// same bytes in every format, and every format the editor writes that the
// converter reads comes back as the same picture.

#include <gtest/gtest.h>

#include <random>

#include "../files/test_support.hpp"
#include "fake_shell.hpp"
#include "files/formats.hpp"
#include "files/save.hpp"
#include "files/tzx.hpp"
#include "files/wav.hpp"
#include "ui/editor.hpp"

namespace quorvane {
namespace {

using testing::ReadAll;
using testing::Run;
using testing::TempDir;

// Every cell a random row, all 72 rows used.
PictureBytes BusyCells() {
  PictureBytes cells;
  std::mt19937 random(2024);
  for (std::size_t n = 0; n < cells.size(); ++n)
    cells[n] = static_cast<std::uint8_t>(n < kPaletteSize ? n : random() % kPaletteSize);
  std::shuffle(cells.begin(), cells.end(), random);
  return cells;
}

std::string Convert(const std::string& arguments) {
  const testing::CommandResult result = Run(std::string("'") + QUORVANE_CONVERT + "' " + arguments);
  EXPECT_EQ(result.status, 0) << arguments << "\n" << result.output;
  return result.output;
}

// What the editor's Save writes for the busy picture in the given view.
std::vector<std::uint8_t> EditorSave(const std::string& path, SaveFormat format, View view) {
  FakeShell shell;
  Editor editor(shell);
  editor.Start();
  // The picture comes in as a stored session of its indices: Pen, "53c", no grid.
  std::vector<std::uint8_t> session(kShortSessionSize);
  const auto cells = BusyCells();
  std::copy(cells.begin(), cells.end(), session.begin());
  session[kSessionTool] = kCommandPen;
  session[kSessionView] = kCommand53c;
  EXPECT_TRUE(editor.Restore(session));
  editor.Dispatch(view == View::Zx ? kCommandZx : kCommand53c);
  shell.answers.push_back({path, static_cast<int>(format)});
  editor.Dispatch(kCommandSave);
  EXPECT_TRUE(shell.messages.empty());
  return ReadAll(path);
}

TEST(ConvertLikeEditor, EverySaveFormatByteForByte) {
  TempDir dir;
  const std::string source = dir / "busy.53c";
  testing::WriteAll(source, BusyCells());
  for (int f = 0; f < kDialogSaveFormats; ++f) {
    const auto format = static_cast<SaveFormat>(f);
    for (View view : {View::Flat53c, View::Zx}) {
      if (view == View::Zx && !IsImageFormat(format)) continue;
      const std::string extension(ExtensionOf(format));
      const std::string name = std::string(view == View::Zx ? "zx" : "flat") + "." + extension;
      SCOPED_TRACE(name);
      Convert(std::string(view == View::Zx ? "--view zx " : "") + "'" + source + "' '" +
              (dir / name) + "'");
      const std::vector<std::uint8_t> converted = ReadAll(dir / name);
      ASSERT_FALSE(converted.empty());
      EXPECT_EQ(converted, EditorSave(dir / ("editor-" + name), format, view));
    }
  }
}

TEST(ConvertLikeEditor, SoundTapesAreTheEditorsTapeEncoded) {
  TempDir dir;
  const std::string source = dir / "busy.53c";
  testing::WriteAll(source, BusyCells());
  const std::vector<std::uint8_t> tap =
      EditorSave(dir / "editor.tap", SaveFormat::Tap, View::Flat53c);
  Convert("'" + source + "' '" + (dir / "busy.tzx") + "'");
  Convert("'" + source + "' '" + (dir / "busy.wav") + "'");
  EXPECT_EQ(ReadAll(dir / "busy.tzx"), EncodeTzx(tap));
  EXPECT_EQ(ReadAll(dir / "busy.wav"), EncodeWav(tap));
}

TEST(ConvertLikeEditor, EditorFilesReadBackAsThePicture) {
  // Every busy cell's attribute has a row, so each format keeps every index.
  TempDir dir;
  for (SaveFormat format : {SaveFormat::K53c, SaveFormat::Atr, SaveFormat::Scr, SaveFormat::Tap}) {
    const std::string extension(ExtensionOf(format));
    SCOPED_TRACE(extension);
    const std::string saved = dir / ("editor." + extension);
    EditorSave(saved, format, View::Flat53c);
    const std::string back = dir / ("back-" + extension + ".53c");
    EXPECT_EQ(Convert("'" + saved + "' '" + back + "'"), "");  // no warning either
    const std::vector<std::uint8_t> cells = ReadAll(back);
    const PictureBytes busy = BusyCells();
    EXPECT_EQ(cells, std::vector<std::uint8_t>(busy.begin(), busy.end()));
  }
}

}  // namespace
}  // namespace quorvane
