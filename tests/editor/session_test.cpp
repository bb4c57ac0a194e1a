/*
 * Checks that an editor's state survives being stored as a flat run of bytes and loaded again. The
 * bytes hold one palette index per cell, then colour, tool, view and grid, then one attribute per
 * cell; a shorter form ends before the attributes. Most tests drive a started editor, take its
 * Session, and Restore it or hand-made bytes, then compare the picture, the settings and what the
 * fake shell was shown. The last ones call MergeSessions and FullSession directly on byte arrays,
 * with no editor.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "fake_shell.hpp"
#include "model/palette.hpp"
#include "ui/editor.hpp"

namespace quorvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Differs from 0, the row a bad cell falls back to, so kept cells and replaced ones can be told
// apart.
constexpr int kRed = 12;

// What a session brings back, beside the document.
struct State {
  int colour, tool;
  View view;
  bool grid;
  friend bool operator==(const State&, const State&) = default;
};

State StateOf(const Editor& editor) {
  return {editor.CurrentColour(), editor.CurrentTool(), editor.ViewMode(), editor.GridShown()};
}

// A session as earlier versions stored it: indices, colour, tool, view, grid.
Bytes ShortSession(std::uint8_t index, std::uint8_t colour, std::uint8_t tool, std::uint8_t view,
                   std::uint8_t grid) {
  // The fill covers the four settings bytes too, so they are written afterwards. Nothing is
  // checked here, which lets tests store values outside their range.
  Bytes bytes(kShortSessionSize, index);
  bytes[kSessionColour] = colour;
  bytes[kSessionTool] = tool;
  bytes[kSessionView] = view;
  bytes[kSessionGrid] = grid;
  return bytes;
}

// Adds a folder for the .atr file and a way to reach a picture whose attributes cannot be rebuilt
// from its indices.
class Sessions : public EditorTest {
 protected:
  // An .atr opened whole: 0x38 (ink below paper) and 0xC2 (flash) have no
  // palette row, 0x02 is row 12; then some cells painted over it.
  void OpenAtrAndPaint() {
    Bytes atr(kCellCount);
    const std::uint8_t attributes[] = {0x38, 0x02, 0xC2};
    for (int n = 0; n < kCellCount; ++n) atr[n] = attributes[n % 3];
    const std::string path = dir.path() + "/odd.atr";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // OpenFile reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(atr.data()), 768);
    editor.OpenFile(path);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(shell.messages.empty());
    UseColour(30);
    editor.Dispatch(kCommandPen);
    Click({4, 4});
  }

  test_support::TempDir dir;
};

// Offsets and values are written as plain numbers, so changing a constant of the layout fails here
// instead of silently making stored sessions unreadable.
TEST_F(Sessions, TheBytesStandWhereStoredPagesHaveThem) {
  UseColour(kPaletteSize - 1);
  editor.Dispatch(kCommandFill);
  editor.Dispatch(kCommandZx);
  editor.Dispatch(kCommandGrid);
  // New fills the picture with the current colour, so it has to come after UseColour for every
  // cell to hold 71.
  editor.Dispatch(kCommandNew);
  const SessionBytes bytes = editor.Session();
  ASSERT_EQ(bytes.size(), 768u + 4u + 768u);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + 768, [](int b) { return b == 71; }));
  EXPECT_EQ(bytes[768], 71);  // colour
  EXPECT_EQ(bytes[769], 11);  // Fill
  EXPECT_EQ(bytes[770], 4);   // "ZX"; "53c" is 5
  EXPECT_EQ(bytes[771], 1);   // grid
  EXPECT_TRUE(std::all_of(bytes.begin() + 772, bytes.end(),
                          [](unsigned b) { return b == Palette[71].attribute; }));
}

TEST_F(Sessions, RestoreBringsBackAnOpenedAtrExactly) {
  OpenAtrAndPaint();
  editor.Dispatch(kCommandCircle);
  editor.Dispatch(kCommandZx);
  editor.Dispatch(kCommandGrid);
  const SessionBytes stored = editor.Session();
  const Document document = DocumentOf(editor.GetPicture());
  const State state = StateOf(editor);
  const std::vector<std::uint32_t> canvas(editor.Canvas().pixels.begin(),
                                          editor.Canvas().pixels.end());

  // A second editor with its own shell starts from nothing of the first, so whatever matches below
  // came through the bytes.
  FakeShell other_shell;
  Editor reloaded(other_shell);
  reloaded.Start();
  ASSERT_TRUE(reloaded.Restore(stored));
  EXPECT_EQ(DocumentOf(reloaded.GetPicture()), document);
  EXPECT_EQ(StateOf(reloaded), state);
  EXPECT_EQ(reloaded.Session(), stored);
  // Shown as it was: marks, colour and every pixel of the ZX view with its grid.
  EXPECT_EQ(other_shell.marks, (FakeShell::Marks{kCommandCircle, View::Zx, true}));
  EXPECT_EQ(other_shell.colour, 30);
  // Comparing pixels shows that Restore redraws the canvas as well as setting the picture.
  EXPECT_TRUE(std::equal(canvas.begin(), canvas.end(), reloaded.Canvas().pixels.begin()));
  EXPECT_TRUE(other_shell.messages.empty());
  EXPECT_TRUE(other_shell.dialogs.empty());
}

TEST_F(Sessions, TheFormWithoutAttributesStillLoads) {
  Bytes bytes = ShortSession(kRed, 40, kCommandLine, kCommandZx, 1);
  // Cell 5 is column 5 of row 0; its different index shows that attributes are looked up cell by
  // cell.
  bytes[5] = 20;
  ASSERT_TRUE(editor.Restore(bytes));
  EXPECT_EQ(StateOf(editor), (State{40, kCommandLine, View::Zx, true}));
  EXPECT_EQ(CellsWithIndex(editor.GetPicture(), 20), (Cells{{5, 0}}));
  EXPECT_EQ(CellsWithIndex(editor.GetPicture(), kRed).size(), std::size_t(kCellCount - 1));
  for (int n = 0; n < kCellCount; ++n)
    ASSERT_EQ(editor.GetPicture().AttributeAt(n), Palette[n == 5 ? 20 : kRed].attribute) << n;
}

// One bad byte takes its start-up value; everything else still loads, and
// nothing runs a command: no New, no dialog, no message, no quit.
struct BadByte {
  const char* name;
  std::size_t offset;
  std::uint8_t value;
  State state;  // the colour 40, Line, "ZX" and grid stored, less the bad one
};

class BadSessionByte : public EditorTest, public ::testing::WithParamInterface<BadByte> {};

TEST_P(BadSessionByte, FallsBackAloneInEitherForm) {
  const BadByte& c = GetParam();
  for (bool long_form : {false, true}) {
    SCOPED_TRACE(long_form ? "with attributes" : "indices only");
    // Both forms run on the same editor, so it is started again for each; the Reset below then
    // forgets what Start showed.
    editor.Start();
    Bytes bytes = ShortSession(kRed, 40, kCommandLine, kCommandZx, 1);
    // Only the added bytes get 0x38, which makes every attribute differ from one derived from the
    // palette.
    if (long_form) bytes.resize(kSessionSize, 0x38);
    bytes[c.offset] = c.value;
    shell.Reset();
    ASSERT_TRUE(editor.Restore(bytes));
    EXPECT_EQ(StateOf(editor), c.state);
    EXPECT_TRUE(shell.dialogs.empty());
    EXPECT_TRUE(shell.messages.empty());
    EXPECT_EQ(shell.quit_count, 0);
    // The picture is kept, but for a bad cell, which starts as at start-up.
    const bool bad_cell = c.offset < std::size_t(kCellCount);
    for (int n = 0; n < kCellCount; ++n) {
      const bool this_cell = bad_cell && std::size_t(n) == c.offset;
      ASSERT_EQ(editor.GetPicture().IndexAt(n), this_cell ? 0 : kRed) << n;
      // With stored attributes even the bad cell keeps its 0x38, though its index falls back to 0.
      // Without them the attribute follows the index in use, row 0 for the bad cell.
      ASSERT_EQ(editor.GetPicture().AttributeAt(n),
                long_form ? 0x38 : Palette[this_cell ? 0 : kRed].attribute)
          << n;
    }
  }
}

// What is expected when the bad byte is a cell, since all four settings are then valid.
constexpr State kStored{40, kCommandLine, View::Zx, true};

// The values sit at the edges: 72 is the first past the last palette row, 71, and 6 the first past
// the view commands 4 and 5. The tools 0 to 3 and 6 are commands that are not draw tools. Grid
// takes nothing but 0 and 1, so 2 reads as off.
INSTANTIATE_TEST_SUITE_P(
    Sessions, BadSessionByte,
    ::testing::Values(BadByte{"CellOf72", 5, 72, kStored},
                      BadByte{"LastCellOf255", 767, 255, kStored},
                      BadByte{"Colour72", kSessionColour, 72, {0, kCommandLine, View::Zx, true}},
                      BadByte{"ToolNew", kSessionTool, 0, {40, kCommandPen, View::Zx, true}},
                      BadByte{"ToolOpen", kSessionTool, 1, {40, kCommandPen, View::Zx, true}},
                      BadByte{"ToolSave", kSessionTool, 2, {40, kCommandPen, View::Zx, true}},
                      BadByte{"ToolQuit", kSessionTool, 3, {40, kCommandPen, View::Zx, true}},
                      BadByte{"ToolGrid", kSessionTool, 6, {40, kCommandPen, View::Zx, true}},
                      BadByte{"Tool13", kSessionTool, 13, {40, kCommandPen, View::Zx, true}},
                      BadByte{"ViewZero", kSessionView, 0, {40, kCommandLine, View::Flat53c, true}},
                      BadByte{"View6", kSessionView, 6, {40, kCommandLine, View::Flat53c, true}},
                      BadByte{"Grid2", kSessionGrid, 2, {40, kCommandLine, View::Zx, false}},
                      BadByte{"Grid255", kSessionGrid, 255, {40, kCommandLine, View::Zx, false}}),
    [](const ::testing::TestParamInfo<BadByte>& info) { return std::string(info.param.name); });

TEST_F(Sessions, BytesOfAnotherLengthAreNoSessionAndChangeNothing) {
  OpenAtrAndPaint();
  const SessionBytes before = editor.Session();
  // Nothing, a single byte, and one byte to either side of both valid lengths.
  for (std::size_t length : {std::size_t(0), std::size_t(1), kShortSessionSize - 1,
                             kShortSessionSize + 1, kSessionSize - 1, kSessionSize + 1}) {
    shell.Reset();
    const Bytes bytes(length, 1);
    EXPECT_FALSE(editor.Restore(bytes)) << length;
    EXPECT_EQ(shell.Calls(), 0) << length;
    EXPECT_EQ(editor.Session(), before) << length;
  }
}

// The first click with Line sets the anchor. The session has no place for it, so Restore must
// leave it alone while the tool stays the same.
TEST_F(Sessions, AToolChangeDropsAPendingShapeAndTheSameToolKeepsIt) {
  editor.Dispatch(kCommandLine);
  Click({2, 3});
  SessionBytes same = editor.Session();
  ASSERT_TRUE(editor.Restore(same));
  EXPECT_EQ(editor.AnchorCell(), (Cell{2, 3}));
  same[kSessionTool] = kCommandCircle;
  ASSERT_TRUE(editor.Restore(same));
  EXPECT_FALSE(editor.AnchorCell().has_value());
}

// Two tabs that last agreed on `shared`: cell by cell, what each changed
// since survives, and a cell both changed is this tab's.
TEST(MergeSessions, EachTabKeepsTheCellsItChangedAndTakesTheOthers) {
  SessionBytes shared{};
  // Both halves are filled so that index and attribute agree; the grid byte stays 0 from the
  // initialiser.
  for (std::size_t n = 0; n < kPictureFileSize; ++n) {
    shared[n] = 3;
    shared[kSessionAttributes + n] = std::uint8_t(Palette[3].attribute);
  }
  shared[kSessionColour] = 3;
  shared[kSessionTool] = kCommandPen;
  shared[kSessionView] = kCommand53c;
  SessionBytes mine = shared, theirs = shared;
  const auto paint = [](SessionBytes& session, std::size_t cell, std::uint8_t index,
                        std::uint8_t attribute) {
    session[cell] = index;
    session[kSessionAttributes + cell] = attribute;
  };
  paint(mine, 10, 20, std::uint8_t(Palette[20].attribute));    // here only
  paint(theirs, 11, 21, std::uint8_t(Palette[21].attribute));  // there only
  paint(mine, 12, 22, std::uint8_t(Palette[22].attribute));    // both: here wins
  paint(theirs, 12, 23, std::uint8_t(Palette[23].attribute));
  paint(theirs, 13, 3, 0xC2);  // there, the attribute alone (an .atr's flash)
  paint(mine, 14, 3, 0x38);    // here, the attribute alone
  paint(theirs, 767, 0, std::uint8_t(Palette[0].attribute));  // the last cell
  theirs[kSessionColour] = 40;  // the other tab's own settings stay its own
  theirs[kSessionTool] = kCommandFill;
  theirs[kSessionView] = kCommandZx;
  theirs[kSessionGrid] = 1;
  mine[kSessionColour] = 7;

  // Cells 11, 13 and 767 stay as the other tab has them; 10, 12 and 14 come from this one. Index
  // and attribute travel together, so cell 14 counts as changed by its attribute alone.
  SessionBytes expected = theirs;
  for (std::size_t cell : {std::size_t(10), std::size_t(12), std::size_t(14)}) {
    expected[cell] = mine[cell];
    expected[kSessionAttributes + cell] = mine[kSessionAttributes + cell];
  }
  // The end is exclusive, so this copies just colour, tool, view and grid.
  std::copy(mine.begin() + kSessionColour, mine.begin() + kSessionAttributes,
            expected.begin() + kSessionColour);
  EXPECT_EQ(MergeSessions(mine, theirs, shared), expected);
  // Nothing changed here: the other tab's picture whole, with my settings.
  SessionBytes theirs_with_mine = theirs;
  std::copy(mine.begin() + kSessionColour, mine.begin() + kSessionAttributes,
            theirs_with_mine.begin() + kSessionColour);
  // With mine as the shared state no cell counts as changed here, so even cell 10 goes back to the
  // other tab's 3.
  EXPECT_EQ(MergeSessions(mine, theirs, mine), theirs_with_mine);
}

TEST(FullSession, TheEarlierFormTakesEachRowsAttributeAndOtherLengthsAreNone) {
  Bytes stored = ShortSession(5, 1, kCommandLine, kCommandZx, 1);
  stored[1] = 200;  // no palette row: row 0's attribute, the index as stored
  const std::optional<SessionBytes> full = FullSession(stored);
  ASSERT_TRUE(full.has_value());
  // The stored bytes are kept as the front of the full form, the 200 included; unlike Restore,
  // FullSession does not replace a bad index.
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), full->begin()));
  EXPECT_EQ((*full)[kSessionAttributes + 0], Palette[5].attribute);
  EXPECT_EQ((*full)[kSessionAttributes + 1], Palette[0].attribute);
  EXPECT_EQ((*full)[kSessionAttributes + 767], Palette[5].attribute);
  // A session already in the full form comes back unchanged.
  EXPECT_EQ(FullSession(*full), full);
  EXPECT_FALSE(FullSession(Bytes(kSessionSize - 1)).has_value());
  EXPECT_FALSE(FullSession(Bytes()).has_value());
}

}  // namespace
}  // namespace quorvane
