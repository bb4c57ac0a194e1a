/*
 * Runs the editor's Open and Save commands, and opening by name, against a fake shell and real
 * files in a temporary folder. A test prepares files and editor state, gives a path and a pattern
 * number, and then compares the shell's recorded calls, the picture and the bytes on disk. Pattern
 * 0 is 53c, one palette index per cell, and pattern 1 is atr, one attribute per cell; Save goes on
 * with scr, bmp, png and tap as 2 to 5. Call counts are meaningful because shell.Reset() separates
 * the set-up from the step being tested.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../support/browser_skip.hpp"
#include "file_commands.hpp"
#include "files/path_name.hpp"

namespace quorvane::file_commands {
namespace {

// No answer is queued for either dialog, so both come back as cancelled. The two folders differ to
// show that the start folder is looked up at each command and not remembered from the first one.
TEST_F(FileCommands, DialogsStartInTheCurrentFolderEachTimeAndCancelDoesNothing) {
  TempDir other;
  const Document before = DocumentOf(editor.GetPicture());
  // The current folder belongs to the whole process, so it is saved here and put back before the
  // first expectation.
  const fs::path original = fs::current_path();
  fs::current_path(dir.path());
  editor.Dispatch(kCommandOpen);
  fs::current_path(other.path());
  editor.Dispatch(kCommandSave);
  fs::current_path(original);

  // The order matters: Open ran while dir was current and Save while other was. A start folder
  // kept from the first dialog would put dir.path() in both entries.
  const std::vector<FakeShell::Dialog> expected = {
      {FileDialogKind::Open, std::string(kOpenTitle), std::string(kOpenPatterns), dir.path()},
      {FileDialogKind::Save, std::string(kSaveTitle), std::string(kSavePatterns), other.path()},
  };
  EXPECT_EQ(shell.dialogs, expected);
  EXPECT_EQ(shell.Calls(), 2);  // the dialogs, no message and no render
  EXPECT_EQ(DocumentOf(editor.GetPicture()), before);
  EXPECT_TRUE(other.Names().empty());
}

TEST_F(FileCommands, OpenRefusesAnythingButA768ByteFile) {
  // 767 and 769 lie one byte either side of the 768 cells, which are 32 columns by 24 rows with a
  // byte each. An empty file, a missing one and a folder must all end in the same size message.
  WriteBytes(Path("short.53c"), Bytes(767, 1));
  WriteBytes(Path("long.atr"), Bytes(769, 1));
  WriteBytes(Path("empty.53c"), {});
  fs::create_directory(Path("folder.53c"));
  const std::pair<const char*, int> cases[] = {{"short.53c", 0},   {"long.atr", 1},
                                               {"empty.53c", 0},   {"missing.53c", 0},
                                               {"missing.atr", 1}, {"folder.53c", 0}};
  const Document before = DocumentOf(editor.GetPicture());
  for (auto [name, pattern] : cases) {
    shell.Reset();
    Open(Path(name), pattern);
    EXPECT_EQ(shell.messages, (std::vector<Message>{{"File size", "Wrong size!"}})) << name;
    EXPECT_EQ(shell.canvas_count, 0) << name;
    EXPECT_EQ(DocumentOf(editor.GetPicture()), before) << name;
  }
}

TEST_F(FileCommands, OpenRefusesA53cByteWithoutAPaletteRow) {
  const Document before = DocumentOf(editor.GetPicture());
  // Palette rows run from 0 to 71, so 72 is the first index without a row and 255 is the largest a
  // byte can hold.
  for (std::uint8_t bad : {72, 255}) {
    Bytes bytes(768, 1);
    // The bad byte follows 500 valid ones. A reader that stored cells while still checking would
    // leave part of the picture changed, so the whole file has to be checked first.
    bytes[500] = bad;
    const std::string path = Path("bad.53c");
    WriteBytes(path, bytes);
    shell.Reset();
    Open(path, 0);
    EXPECT_EQ(shell.messages,
              (std::vector<Message>{{"File open", "not a 53c picture:\r\n" + path}}));
    EXPECT_EQ(shell.canvas_count, 0);
    EXPECT_EQ(DocumentOf(editor.GetPicture()), before);
  }
}

TEST_F(FileCommands, OpenReadsTheSelectedPatternsFormatWhateverTheName) {
  Bytes bytes(768);
  // 7 and 72 share no factor, so any 72 cells in a row use every palette row once: cells 0, 1 and
  // 2 hold 0, 7 and 14, and cell 11 holds 77 % 72 = 5.
  for (int n = 0; n < kCellCount; ++n) bytes[n] = std::uint8_t((n * 7) % kPaletteSize);
  WriteBytes(Path("sky.atr"), bytes);
  // The name ends in .atr but pattern 0 is selected, so the bytes must be read as indices and the
  // attributes looked up from them.
  Open(Path("sky.atr"), 0);
  EXPECT_TRUE(shell.messages.empty());
  for (int n = 0; n < kCellCount; ++n) {
    ASSERT_EQ(editor.GetPicture().IndexAt(n), bytes[n]) << n;
    ASSERT_EQ(editor.GetPicture().AttributeAt(n), Palette[bytes[n]].attribute) << n;
  }
  EXPECT_EQ(shell.canvas_count, 1);
  // Ties the rendered image to the new indices. Cell 12, for one, holds 84 % 72 = 12, which is
  // kRed.
  EXPECT_EQ(CellsShowing(editor.RenderImage(), kRed), CellsWithIndex(editor.GetPicture(), kRed));
}

TEST_F(FileCommands, OpenAtrTakesAttributesAsTheyStandAndIndicesOnlyWhereARowHasThem) {
  // 0x38 (ink below paper) and 0xC2 (flash) have no palette row; 0x02 is row 12.
  const std::uint8_t attributes[] = {0x38, 0x02, 0xC2};
  Bytes bytes(768);
  for (int n = 0; n < kCellCount; ++n) bytes[n] = attributes[n % 3];
  // Taken as a copy before the open, because cells whose attribute has no row are compared with
  // the index they held earlier.
  const Picture old = editor.GetPicture();
  WriteBytes(Path("mix.atr"), bytes);
  Open(Path("mix.atr"), 1);
  for (int n = 0; n < kCellCount; ++n) {
    ASSERT_EQ(editor.GetPicture().AttributeAt(n), bytes[n]) << n;
    // Cells 1, 4, 7 and so on hold 0x02 and take index 12. Cell 0 holds 0x38, so it takes that
    // attribute yet keeps its old index: after an atr open the two need not match.
    ASSERT_EQ(editor.GetPicture().IndexAt(n), n % 3 == 1 ? kRed : old.IndexAt(n)) << n;
  }
  EXPECT_EQ(shell.canvas_count, 1);
}

TEST_F(FileCommands, OpenChangesNothingButThePicture) {
  // Colour, view, grid, tool and anchor are all moved away from their start values, so an Open
  // that quietly reset one of them would be noticed below.
  UseColour(7);
  editor.Dispatch(kCommandZx);
  editor.Dispatch(kCommandGrid);
  editor.Dispatch(kCommandLine);
  Click({2, 3});
  Move({2, 3});  // a preview: the snapshot holds the picture as it is now
  // Painted after the preview took its snapshot, so the snapshot and the picture now differ. An
  // Open that took a fresh snapshot would fail the two comparisons of the snapshot ranges.
  Paint(30, {{0, 0}});
  const Picture before = editor.GetPicture();
  WriteBytes(Path("forty.53c"), Bytes(768, 40));
  shell.Reset();
  Open(Path("forty.53c"), 0);

  const Picture& after = editor.GetPicture();
  EXPECT_EQ(CellsWithIndex(after, 40).size(), std::size_t(kCellCount));
  // The snapshots lie at the tail of the same arrays as the picture, from the snapshot offset to
  // the end. This form of std::equal takes the second range to be at least as long as the first.
  EXPECT_TRUE(std::equal(after.ScreenImage.begin() + kAttributeSnapshotOffset,
                         after.ScreenImage.end(),
                         before.ScreenImage.begin() + kAttributeSnapshotOffset));
  EXPECT_TRUE(std::equal(after.IndexGrid.begin() + kIndexSnapshotOffset, after.IndexGrid.end(),
                         before.IndexGrid.begin() + kIndexSnapshotOffset));
  EXPECT_EQ(editor.CurrentColour(), 7);
  EXPECT_EQ(editor.CurrentTool(), kCommandLine);
  EXPECT_EQ(editor.AnchorCell(), (Cell{2, 3}));
  EXPECT_EQ(editor.ViewMode(), View::Zx);
  EXPECT_TRUE(editor.GridShown());
  EXPECT_EQ(shell.canvas_count, 1);
  EXPECT_EQ(shell.Calls(), 2);  // the dialog and the render
}

TEST_F(FileCommands, SavedPicturesOpenAsTheyWere) {
  // The first element fixes the pair type and the second is converted to it. Save is given the
  // bare name, so the file to open is pic.53c or pic.atr.
  for (auto [pattern, extension] : {std::pair{0, "53c"}, {1, "atr"}}) {
    Save(Path("pic"), pattern);
    ASSERT_TRUE(shell.messages.empty()) << extension;

    FakeShell other_shell;
    // A second editor with its own shell does the opening, so nothing but the file passes between
    // the two. For atr the file carries attributes alone, and the indices still have to agree.
    Editor other(other_shell);
    other.Start();
    other_shell.answers.push_back({Path("pic.") + extension, pattern});
    other.Dispatch(kCommandOpen);
    EXPECT_TRUE(other_shell.messages.empty()) << extension;
    EXPECT_EQ(DocumentOf(other.GetPicture()), DocumentOf(editor.GetPicture())) << extension;
  }
}

TEST_F(FileCommands, SaveWritesTheSelectedFormatUnderItsExtensionAndChangesNothing) {
  struct Case {
    int pattern;
    const char* typed;
    const char* file;
    std::size_t size;        // 0: any
    // The literals with zero bytes need the sv suffix. Converted from a plain char pointer, the
    // view would stop at the first zero, leaving one byte of the tap start.
    std::string_view start;  // the file's first bytes
    long picture_offset;     // where the indices (53c) or attributes start, -1 none
  };
  // Must outlive the table, whose scr entry is only a view into this string.
  const std::string scr_start = std::string(256, '\x55') + std::string(256, '\xAA');
  // An extension is added unless the name already ends in the selected one, in either letter case:
  // sky.53C stays as it is, while sky.atr saved as 53c becomes sky.atr.53c. In the scr, 6144 bytes
  // and 768 attributes make 6912. The tap text is split in two because the c of chunky is a hex
  // digit and would otherwise join the escape before it.
  const Case cases[] = {
      {0, "sky", "sky.53c", 768, "", 0},
      {0, "sky.53C", "sky.53C", 768, "", 0},  // replaces a longer file there
      {0, "sky.atr", "sky.atr.53c", 768, "", 0},
      {1, "sky.53c", "sky.53c.atr", 768, "", 0},
      {2, "sky", "sky.scr", 6912, scr_start, 6144},
      {3, "sky", "sky.bmp", 589878, "BM", -1},
      {4, "sky", "sky.png", 0, "\x89PNG\r\n\x1a\n"sv, -1},
      {5, "ab", "ab.tap", 944,
       "\x13\x00\x00\x00"
       "chunky"sv,
       175},
  };
  editor.Dispatch(kCommandCircle);
  Click({4, 4});
  UseColour(9);
  const Picture before = editor.GetPicture();
  const Picture& picture = editor.GetPicture();
  for (const Case& c : cases) {
    // Each case gets a new folder, so Names() can demand exactly one file; a stray file under the
    // typed name would show up.
    const TempDir folder;
    // The old file is longer than the 768 bytes to come. Without truncation the size would stay
    // 2000.
    if (std::string(c.file) == "sky.53C") WriteBytes(folder.path() + "/sky.53C", Bytes(2000, 0xEE));
    shell.Reset();
    shell.answers.push_back({folder.path() + "/" + c.typed, c.pattern});
    editor.Dispatch(kCommandSave);

    EXPECT_TRUE(shell.messages.empty()) << c.file;
    EXPECT_EQ(folder.Names(), std::set<std::string>{c.file});
    const Bytes bytes = ReadBytes(folder.path() + "/" + c.file);
    if (c.size != 0) {
      EXPECT_EQ(bytes.size(), c.size) << c.file;
    }
    // Has to be an ASSERT: with a shorter file, begin() + c.start.size() on the next line would
    // run past the end.
    ASSERT_GE(bytes.size(), c.start.size()) << c.file;
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + c.start.size()),
              Bytes(c.start.begin(), c.start.end()))
        << c.file;
    if (c.picture_offset >= 0) {
      // Of the formats with an offset, 53c alone stores indices; atr, scr and tap store
      // attributes.
      const bool indices = c.pattern == 0;
      for (int n = 0; n < kCellCount; ++n)
        ASSERT_EQ(bytes[c.picture_offset + n],
                  indices ? picture.IndexAt(n) : picture.AttributeAt(n))
            << c.file << " cell " << n;
    }
    // Saving neither renders nor changes the picture or the editor state.
    EXPECT_EQ(shell.canvas_count, 0) << c.file;
    EXPECT_EQ(picture.ScreenImage, before.ScreenImage) << c.file;
    EXPECT_EQ(picture.IndexGrid, before.IndexGrid) << c.file;
    EXPECT_EQ(editor.CurrentColour(), 9);
    EXPECT_EQ(editor.CurrentTool(), kCommandCircle);
    EXPECT_EQ(editor.AnchorCell(), (Cell{4, 4}));
  }
}

TEST_F(FileCommands, SaveIgnoresAPatternOutsideTheList) {
  const Document before = DocumentOf(editor.GetPicture());
  // The list has entries 0 to 5, so 6 is the first number past it. The dialog is still shown each
  // time, but neither a file nor a message follows.
  for (int pattern : {-1, 6, 99}) Save(Path("sky"), pattern);
  EXPECT_TRUE(dir.Names().empty());
  EXPECT_EQ(shell.Calls(), 3);  // the dialogs alone
  EXPECT_EQ(DocumentOf(editor.GetPicture()), before);
}

TEST_F(FileCommands, FailedSaveNamesTheFullFileInEveryFormat) {
  for (int pattern = 0; pattern < 6; ++pattern) {
    shell.Reset();
    // The folder "missing" does not exist, so the write fails. The message must give the name with
    // its extension added, not the name as typed, and the save must not create the folder.
    Save(Path("missing/pic"), pattern);
    const std::string name = Path("missing/pic.") + kExtensions[pattern];
    EXPECT_EQ(shell.messages, (std::vector<Message>{{"File error", "cannot write\r\n" + name}}));
    EXPECT_EQ(shell.canvas_count, 0);
  }
  EXPECT_TRUE(dir.Names().empty());
}

// BMP rows are stored bottom first, each pixel blue, green, red.
const std::uint8_t* BmpPixel(const Bytes& bmp, int x, int y) {
  // Pixels begin at byte 54. With 384 rows of 1536 bytes, pixel (8, 8) is in stored row 375, at 54
  // + 375 * 1536 + 24 = 576078. Nothing is bounds-checked here, so the caller compares the file
  // size first.
  return bmp.data() + 54 + std::size_t(kImageHeight - 1 - y) * kImageStride + 3 * x;
}

TEST_F(FileCommands, ImageExportShowsAPendingPreviewButNoGridOrCursorBox) {
  editor.Dispatch(kCommandNew);  // all black
  editor.Dispatch(kCommandGrid);
  UseColour(kRed);
  editor.Dispatch(kCommandLine);
  Click({2, 3});
  Move({7, 5});
  const Document before = DocumentOf(editor.GetPicture());
  shell.Reset();
  Save(Path("shot"), 3);

  const Bytes bmp = ReadBytes(Path("shot.bmp"));
  ASSERT_EQ(bmp.size(), kBmpFileSize);
  const Cells line = {{2, 3}, {3, 3}, {4, 4}, {5, 4}, {6, 5}, {7, 5}};
  for (int n = 0; n < kCellCount; ++n) {
    const Cell cell{n % kColumns, n / kColumns};
    const bool on_line = std::find(line.begin(), line.end(), cell) != line.end();
    // Samples the middle of each 16 by 16 cell, away from the edges where the grid and the cursor
    // box are drawn.
    const std::uint8_t* p = BmpPixel(bmp, 16 * cell.column + 8, 16 * cell.row + 8);
    ASSERT_EQ(p[2], on_line ? 96 : 0) << cell;
    ASSERT_EQ(p[1], 0) << cell;
    ASSERT_EQ(p[0], 0) << cell;
  }
  // Pixel (112, 80) is the top left corner of cell (7, 5), where the pointer rests. It must be the
  // line's red and not the white of the box.
  EXPECT_EQ(BmpPixel(bmp, 112, 80)[2], 96);  // the cursor box corner on the canvas
  EXPECT_EQ(BmpPixel(bmp, 16, 40)[2], 0);    // a grid line on the canvas
  EXPECT_EQ(DocumentOf(editor.GetPicture()), before);
  EXPECT_EQ(editor.AnchorCell(), (Cell{2, 3}));
  EXPECT_EQ(shell.canvas_count, 0);
}

TEST_F(FileCommands, RepeatedPngExportsGiveTheSameFile) {
  Save(Path("one"), 4);
  Save(Path("two"), 4);
  const Bytes one = ReadBytes(Path("one.png"));
  EXPECT_TRUE(shell.messages.empty());
  // Two missing or empty files would also compare equal, so the first must hold more than the
  // eight signature bytes.
  ASSERT_GT(one.size(), 8u);
  EXPECT_EQ(one, ReadBytes(Path("two.png")));
}

// A file named outside the dialog (the command line, a drop on the page)
// opens by its extension in any letter case, exactly as Open reads it.
struct NamedFile {
  const char* name;
  bool attributes_in_it;  // the bytes: 0x38 everywhere, else palette row 40
  bool as_attributes;     // how it is read
};

class OpenFileByName : public FileCommands, public ::testing::WithParamInterface<NamedFile> {};

TEST_P(OpenFileByName, ReadsAsOpenDoes) {
  const NamedFile& c = GetParam();
  const Bytes bytes(768, c.attributes_in_it ? 0x38 : 40);  // 0x38: ink below paper, no row
  editor.Dispatch(kCommandLine);
  Click({2, 3});
  editor.Dispatch(kCommandZx);
  const Picture before = editor.GetPicture();
  WriteBytes(Path(c.name), bytes);
  shell.Reset();
  editor.OpenFile(Path(c.name));
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_TRUE(shell.dialogs.empty());
  EXPECT_EQ(shell.canvas_count, 1);
  for (int n = 0; n < kCellCount; ++n) {
    const std::uint8_t b = bytes[std::size_t(n)];
    ASSERT_EQ(editor.GetPicture().AttributeAt(n), c.as_attributes ? b : Palette[b].attribute) << n;
    // As Open's .atr: a cell whose attribute has a row takes its index, any
    // other keeps its own.
    const int index = !c.as_attributes ? b : b == 0x38 ? before.IndexAt(n) : -1;
    // -1 stands for the pic.aTr case, where 40 is read as an attribute; only the attribute is
    // checked there.
    if (index >= 0) {
      ASSERT_EQ(editor.GetPicture().IndexAt(n), index) << n;
    }
  }
  // Nothing else of the editor changes.
  EXPECT_EQ(editor.AnchorCell(), (Cell{2, 3}));
  EXPECT_EQ(editor.ViewMode(), View::Zx);
  EXPECT_EQ(editor.CurrentTool(), kCommandLine);
}

INSTANTIATE_TEST_SUITE_P(
    FileCommands, OpenFileByName,
    ::testing::Values(NamedFile{"pic.53c", false, false}, NamedFile{"PIC.53C", false, false},
                      NamedFile{"a.b.53C", false, false}, NamedFile{"pic.atr", true, true},
                      NamedFile{"Pic.ATR", true, true}, NamedFile{"pic.aTr", false, true}));

TEST_F(FileCommands, OpenFileRefusesWithOpensMessagesAndChangesNothing) {
  WriteBytes(Path("pic.png"), Bytes(768, 1));
  WriteBytes(Path("pic.53c.txt"), Bytes(768, 1));
  WriteBytes(Path("53c"), Bytes(768, 1));
  WriteBytes(Path("short.atr"), Bytes(767, 1));
  WriteBytes(Path("high.53c"), Bytes(768, 72));
  fs::create_directory(Path("folder.53c"));
  const auto not_a_picture = [&](const std::string& name) {
    return Message{"File open", "not a .53c or .atr picture:\r\n" + Path(name)};
  };
  // The extension is judged before the file is looked at: missing.png is reported as no picture,
  // missing.53c as a wrong size. Only the last extension counts, so pic.53c.txt is refused, and a
  // bare 53c without a dot has none.
  const std::pair<std::string, Message> cases[] = {
      {"pic.png", not_a_picture("pic.png")},
      {"pic.53c.txt", not_a_picture("pic.53c.txt")},
      {"53c", not_a_picture("53c")},
      {"missing.png", not_a_picture("missing.png")},
      {"short.atr", {"File size", "Wrong size!"}},
      {"missing.53c", {"File size", "Wrong size!"}},
      {"folder.53c", {"File size", "Wrong size!"}},
      {"high.53c", {"File open", "not a 53c picture:\r\n" + Path("high.53c")}},
  };
  const Document before = DocumentOf(editor.GetPicture());
  for (const auto& [name, message] : cases) {
    shell.Reset();
    editor.OpenFile(Path(name));
    EXPECT_EQ(shell.messages, std::vector<Message>{message}) << name;
    EXPECT_EQ(shell.Calls(), 1) << name;  // the message, no render
    EXPECT_EQ(DocumentOf(editor.GetPicture()), before) << name;
  }
  // A name relative to the current folder is named in full, as the dialog's.
  const fs::path original = fs::current_path();
  fs::current_path(dir.path());
  // The folder is read back from the system and not taken from dir.path(), since the same folder
  // may be spelled differently, for instance through a symbolic link.
  const std::string here = Utf8OfPath(fs::current_path() / "pic.png");
  shell.Reset();
  editor.OpenFile("short.atr");
  editor.OpenFile("pic.png");
  fs::current_path(original);
  const Message named_in_full{"File open", "not a .53c or .atr picture:\r\n" + here};
  EXPECT_EQ(shell.messages, (std::vector<Message>{{"File size", "Wrong size!"}, named_in_full}));
  // Messages may name the file as the user knows it rather than where it lies.
  shell.Reset();
  editor.OpenFile(Path("pic.png"), "My picture.png");
  const Message named{"File open", "not a .53c or .atr picture:\r\nMy picture.png"};
  EXPECT_EQ(shell.messages, std::vector<Message>{named});
}

}  // namespace
}  // namespace quorvane::file_commands
