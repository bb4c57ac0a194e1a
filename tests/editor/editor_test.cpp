#include "ui/editor.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "allocation_counter.hpp"
#include "fake_shell.hpp"

namespace quorvane {
namespace {

constexpr int kRed = 12;     // (96, 0, 0), attribute 2
constexpr int kOrange = 14;  // (192, 0, 0)
constexpr int kGreyA = 2;    // rows 2 and 3 share a display colour
constexpr int kGreyB = 3;
constexpr int kAllTools[] = {kCommandPen, kCommandPickColor, kCommandLine, kCommandFill,
                             kCommandCircle};

// Bresenham from (2, 3) to (7, 5), in the direction anchor to click.
const Cells kLine2375 = {{2, 3}, {3, 3}, {4, 4}, {5, 4}, {6, 5}, {7, 5}};

TEST(EditorStart, ShowsTheStartStateInOrderAndRendersOnce) {
  FakeShell shell;
  shell.log_calls = true;
  Editor editor(shell);
  editor.Start();

  EXPECT_EQ(shell.log,
            (std::vector<std::string>{"colour 0", "marks 8 53c 0", "text ''", "canvas"}));
  EXPECT_EQ(editor.CurrentColour(), 0);
  EXPECT_EQ(editor.CurrentTool(), kCommandPen);
  EXPECT_EQ(editor.ViewMode(), View::Flat53c);
  EXPECT_FALSE(editor.GridShown());
  EXPECT_FALSE(editor.AnchorCell().has_value());
  EXPECT_EQ(CellsWithIndex(editor.GetPicture(), 0).size(), std::size_t(kCellCount));
  // The cursor box frames cell (0, 0) on the canvas only.
  EXPECT_TRUE(IsWhite(editor.Canvas(), 0, 0));
  EXPECT_TRUE(IsWhite(editor.Canvas(), 15, 15));
  EXPECT_FALSE(IsWhite(editor.Canvas(), 8, 8));
  EXPECT_FALSE(IsWhite(editor.Canvas(), 16, 0));
  EXPECT_FALSE(IsWhite(editor.RenderImage(), 0, 0));
  EXPECT_EQ(CellsShowing(editor.RenderImage(), 0).size(), std::size_t(kCellCount));
}

using Commands = EditorTest;

TEST_F(Commands, UnknownNumbersDoNothing) {
  editor.Dispatch(kCommandLine);
  Click({2, 3});
  shell.Reset();
  const Document before = DocumentOf(editor.GetPicture());
  for (int command : {7, 13, -1, 90, INT_MIN, INT_MAX}) {
    editor.Dispatch(command);
    EXPECT_EQ(shell.Calls(), 0) << command;
    EXPECT_EQ(editor.CurrentTool(), kCommandLine) << command;
    EXPECT_EQ(editor.ViewMode(), View::Flat53c) << command;
    EXPECT_FALSE(editor.GridShown()) << command;
    EXPECT_EQ(editor.AnchorCell(), (Cell{2, 3})) << command;
  }
  EXPECT_EQ(DocumentOf(editor.GetPicture()), before);
}

TEST_F(Commands, ToolsSetTheToolAndMarksAndDropTheAnchorWithoutRendering) {
  for (int tool : kAllTools) {
    editor.Dispatch(kCommandLine);
    Click({2, 3});
    ASSERT_TRUE(editor.AnchorCell().has_value());
    shell.Reset();
    editor.Dispatch(tool);
    EXPECT_EQ(editor.CurrentTool(), tool);
    EXPECT_EQ(shell.marks, (FakeShell::Marks{tool, View::Flat53c, false})) << tool;
    EXPECT_FALSE(editor.AnchorCell().has_value()) << tool;
    EXPECT_EQ(shell.canvas_count, 0) << tool;
  }
}

struct ViewCase {
  std::vector<int> commands;
  View view;
  bool grid;
};

class ViewsAndGrid : public EditorTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(ViewsAndGrid, SetTheirStateShowMarksAndRender) {
  const ViewCase& c = GetParam();
  Paint(kRed, {{0, 0}});
  shell.Reset();
  for (int command : c.commands) editor.Dispatch(command);
  const std::string label = ::testing::PrintToString(c.commands);
  {
    EXPECT_EQ(editor.ViewMode(), c.view) << label;
    EXPECT_EQ(editor.GridShown(), c.grid) << label;
    EXPECT_EQ(shell.marks, (FakeShell::Marks{kCommandPen, c.view, c.grid})) << label;
    EXPECT_EQ(shell.marks_count, int(c.commands.size())) << label;
    EXPECT_EQ(shell.canvas_count, int(c.commands.size())) << label;
    // What was rendered: the ZX view splits red cell (0, 0) into black paper
    // and red ink pixels; the grid shows on the canvas and never in the image.
    const bool split = editor.RenderImage().Pixel(0, 0)[0] != editor.RenderImage().Pixel(2, 0)[0];
    EXPECT_EQ(split, c.view == View::Zx) << label;
    EXPECT_EQ(editor.Canvas().Pixel(16, 40), c.grid ? 0xFF7F7F7Fu : 0xFF000000u) << label;
    EXPECT_EQ(editor.RenderImage().Pixel(16, 40)[0], 0) << label;
    // The radio items carry one mark between them, the Draw items one.
    EXPECT_NE(shell.menu_marks[kCommandZx], shell.menu_marks[kCommand53c]) << label;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ViewsAndGrid,
    ::testing::Values(ViewCase{{kCommandZx}, View::Zx, false},
                      ViewCase{{kCommandZx, kCommandZx}, View::Zx, false},
                      ViewCase{{kCommandZx, kCommand53c}, View::Flat53c, false},
                      ViewCase{{kCommandGrid}, View::Flat53c, true},
                      ViewCase{{kCommandGrid, kCommandGrid}, View::Flat53c, false},
                      ViewCase{{kCommandZx, kCommandGrid}, View::Zx, true}));

class AnchorKeptBy : public EditorTest, public ::testing::WithParamInterface<int> {};

TEST_P(AnchorKeptBy, NewViewsGridAndCancelledFileCommands) {
  const int command = GetParam();
  editor.Dispatch(kCommandCircle);
  Click({5, 6});
  editor.Dispatch(command);
  EXPECT_EQ(editor.AnchorCell(), (Cell{5, 6}));
  EXPECT_EQ(editor.CurrentTool(), kCommandCircle);
}

INSTANTIATE_TEST_SUITE_P(Commands, AnchorKeptBy,
                         ::testing::Values(kCommandNew, kCommandOpen, kCommandSave, kCommandZx,
                                           kCommand53c, kCommandGrid));

TEST_F(Commands, NewPaintsEveryCellAndAPendingLineFinishesAcrossIt) {
  editor.Dispatch(kCommandLine);
  Click({2, 3});
  UseColour(kRed);
  shell.Reset();
  editor.Dispatch(kCommandNew);
  EXPECT_EQ(CellsWithIndex(editor.GetPicture(), kRed).size(), std::size_t(kCellCount));
  EXPECT_EQ(CellsShowing(editor.RenderImage(), kRed).size(), std::size_t(kCellCount));
  EXPECT_EQ(shell.canvas_count, 1);

  UseColour(kOrange);
  Click({7, 5});
  EXPECT_EQ(CellsWithIndex(editor.GetPicture(), kOrange), kLine2375);
}

TEST_F(Commands, QuitAsksTheShellAndNothingElse) {
  editor.Dispatch(kCommandQuit);
  EXPECT_EQ(shell.quit_count, 1);
  EXPECT_EQ(shell.Calls(), 1);
}

using CanvasEvents = EditorTest;

constexpr CanvasEventKind kAllKinds[] = {CanvasEventKind::Press,   CanvasEventKind::Move,
                                         CanvasEventKind::Release, CanvasEventKind::Enter,
                                         CanvasEventKind::Leave,   CanvasEventKind::Wheel};

TEST_F(CanvasEvents, StatusTextShowsThePointerCellForEveryKind) {
  struct Case {
    double x, y;
    Cell cell;
    const char* text;
  };
  const Case cases[] = {
      {200, 120, {12, 7}, "12:7"},   {0, 0, {0, 0}, "0:0"},
      {15, 15, {0, 0}, "0:0"},       {15.9, 16, {0, 1}, "0:1"},
      {511, 383, {31, 23}, "31:23"}, {-5, 20, {0, 1}, "0:1"},
      {-16, 20, {-1, 1}, "-1:1"},    {-31.5, -32, {-1, -2}, "-1:-2"},
      {512, 0, {32, 0}, "32:0"},     {520, 170, {32, 10}, "32:10"},
      {-20, 85, {-1, 5}, "-1:5"},    {1e12, -1e12, {62500000, -62500000}, "62500000:-62500000"},
  };
  for (CanvasEventKind kind : kAllKinds) {
    std::string shown = shell.cell_text;
    for (const Case& c : cases) {
      const int before = shell.cell_text_count;
      Event(kind, c.x, c.y, 0, kRightButton);
      EXPECT_EQ(shell.cell_text, c.text) << int(kind) << " at " << c.x << "," << c.y;
      EXPECT_EQ(editor.PointerCell(), c.cell) << int(kind) << " at " << c.x << "," << c.y;
      // The shell hears of a text only when it differs from the one shown.
      EXPECT_EQ(shell.cell_text_count - before, shown == c.text ? 0 : 1) << c.x << "," << c.y;
      shown = c.text;
    }
  }
}

TEST_F(CanvasEvents, StartShowsTheEmptyTextAgainAfterAnyOther) {
  Move({3, 4});
  ASSERT_EQ(shell.cell_text, "3:4");
  editor.Start();
  EXPECT_EQ(shell.cell_text, "");
  shell.Reset();
  Move({3, 4});
  EXPECT_EQ(shell.cell_text, "3:4");
  EXPECT_EQ(shell.cell_text_count, 1);
}

TEST_F(CanvasEvents, OtherKindsChangeNothingWithAnyTool) {
  // Presses, enter, leave, wheel, and releases that make no click.
  struct Other {
    CanvasEventKind kind;
    unsigned buttons, button;
  };
  const Other others[] = {{CanvasEventKind::Press, kLeftButton, kLeftButton},
                          {CanvasEventKind::Press, kRightButton, kRightButton},
                          {CanvasEventKind::Release, kLeftButton, kRightButton},
                          {CanvasEventKind::Enter, kLeftButton, 0},
                          {CanvasEventKind::Leave, kLeftButton, 0},
                          {CanvasEventKind::Wheel, kLeftButton, 0}};
  for (int tool : kAllTools) {
    for (const Other& other : others) {
      editor.Dispatch(tool);
      Click({1, 1});  // anchors Line and Circle
      UseColour(kRed);
      const Document before = DocumentOf(editor.GetPicture());
      const auto anchor = editor.AnchorCell();
      shell.Reset();
      Event(other.kind, 100, 100, other.buttons, other.button);
      EXPECT_EQ(DocumentOf(editor.GetPicture()), before) << tool << " " << int(other.kind);
      EXPECT_EQ(editor.AnchorCell(), anchor) << tool << " " << int(other.kind);
      EXPECT_EQ(editor.CurrentColour(), kRed) << tool;
      EXPECT_EQ(shell.Calls(), 1) << tool << " " << int(other.kind);  // the status text alone
      editor.CancelPress();
      editor.Dispatch(kCommandNew);
    }
  }
}

// Also the Circle without an anchor renders: the cursor box follows the
// pointer with every tool alike.
TEST_F(CanvasEvents, MovesWithoutAnAnchorRenderWithTheBoxAtThePointerOnly) {
  for (int tool : kAllTools) {
    editor.Dispatch(tool);
    shell.Reset();
    Move({6, 6});
    EXPECT_EQ(shell.canvas_count, 1) << tool;
    EXPECT_TRUE(IsWhite(editor.Canvas(), 96, 96)) << tool;
    EXPECT_FALSE(IsWhite(editor.Canvas(), 0, 0)) << tool;
    EXPECT_EQ(CellsWithIndex(editor.GetPicture(), 0).size(), std::size_t(kCellCount)) << tool;
    // Renders outside canvas events put the box back on (0, 0).
    editor.Dispatch(kCommand53c);
    EXPECT_FALSE(IsWhite(editor.Canvas(), 96, 96)) << tool;
    EXPECT_TRUE(IsWhite(editor.Canvas(), 0, 0)) << tool;
  }
}

// The click rule, for every shell: a left press on the canvas and the left
// release inside it, where the release lands. Each sequence runs with the
// Pen, whose click paints the cell it lands on.
struct ClickCase {
  const char* name;
  std::vector<CanvasEvent> events;  // cancel: a Press of no button stands for CancelPress
  Cells painted;
};

class ClickRule : public EditorTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickRule, MakesAClickOfAPressAndItsReleaseInside) {
  UseColour(kRed);
  for (const CanvasEvent& event : GetParam().events) {
    if (event.kind == CanvasEventKind::Press && event.button == 0)
      editor.CancelPress();
    else
      editor.HandleCanvasEvent(event);
  }
  EXPECT_EQ(CellsWithIndex(editor.GetPicture(), kRed), GetParam().painted);
}

using K = CanvasEventKind;
constexpr unsigned kL = kLeftButton, kR = kRightButton;
const CanvasEvent kCancel{K::Press, 0, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    CanvasEvents, ClickRule,
    ::testing::Values(
        ClickCase{"PressAndReleaseInOneCell",
                  {{K::Press, 40, 20, kL, kL}, {K::Release, 40, 20, 0, kL}},
                  {{2, 1}}},
        ClickCase{"TheReleaseCellCounts",
                  {{K::Press, 40, 20, kL, kL}, {K::Release, 100, 50, 0, kL}},
                  {{6, 3}}},
        ClickCase{"ReleaseAtTheLastPixel",
                  {{K::Press, 40, 20, kL, kL}, {K::Release, 511.9, 383.9, 0, kL}},
                  {{31, 23}}},
        ClickCase{"ReleaseOutside", {{K::Press, 40, 20, kL, kL}, {K::Release, -5, 20, 0, kL}}, {}},
        ClickCase{"ReleaseAtTheRightEdge",
                  {{K::Press, 40, 20, kL, kL}, {K::Release, 512, 20, 0, kL}},
                  {}},
        ClickCase{"ReleaseBelow", {{K::Press, 40, 20, kL, kL}, {K::Release, 40, 384, 0, kL}}, {}},
        ClickCase{"ReleaseWithoutAPress", {{K::Release, 40, 20, 0, kL}}, {}},
        ClickCase{"RightButton", {{K::Press, 40, 20, kR, kR}, {K::Release, 40, 20, 0, kR}}, {}},
        ClickCase{"RightReleaseWhileLeftHeld",
                  {{K::Press, 40, 20, kL, kL},
                   {K::Press, 40, 20, kL | kR, kR},
                   {K::Release, 40, 20, kL, kR},
                   {K::Release, 72, 20, 0, kL}},
                  {{4, 1}}},
        ClickCase{
            "OneReleaseOnePress",
            {{K::Press, 40, 20, kL, kL}, {K::Release, -5, 20, 0, kL}, {K::Release, 40, 20, 0, kL}},
            {}},
        ClickCase{"DoubleClickClicksTwice",
                  {{K::Press, 40, 20, kL, kL},
                   {K::Release, 40, 20, 0, kL},
                   {K::Press, 40, 20, kL, kL},
                   {K::Release, 72, 20, 0, kL}},
                  {{2, 1}, {4, 1}}},
        ClickCase{"DragOutAndBack",
                  {{K::Press, 40, 20, kL, kL},
                   {K::Leave, -40, 20, kL, 0},
                   {K::Enter, 100, 20, kL, 0},
                   {K::Release, 100, 20, 0, kL}},
                  {{6, 1}}},
        ClickCase{"PressVoidedByLostMouse",
                  {{K::Press, 40, 20, kL, kL}, kCancel, {K::Release, 40, 20, 0, kL}},
                  {}},
        ClickCase{"NextPressAfterAVoidedOne",
                  {{K::Press, 40, 20, kL, kL},
                   kCancel,
                   {K::Press, 72, 20, kL, kL},
                   {K::Release, 72, 20, 0, kL}},
                  {{4, 1}}}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

TEST_F(CanvasEvents, StartForgetsAPressHeldBefore) {
  UseColour(kRed);
  Event(CanvasEventKind::Press, 40, 20, kLeftButton, kLeftButton);
  editor.Start();
  UseColour(kRed);
  Event(CanvasEventKind::Release, 40, 20, 0, kLeftButton);
  EXPECT_TRUE(CellsWithIndex(editor.GetPicture(), kRed).empty());
}

TEST_F(CanvasEvents, ClicksOffTheGridOnlyShowTheText) {
  // Press and release both off the canvas: they must not read past the grid
  // or leave an anchor outside it.
  Paint(kRed, {{0, 0}, {31, 0}});
  for (int tool : kAllTools) {
    editor.Dispatch(tool);
    for (double x : {-20.0, 520.0}) {
      shell.Reset();
      const Document before = DocumentOf(editor.GetPicture());
      ClickAt(x, 5);
      EXPECT_EQ(shell.Calls(), 1) << tool << " at " << x;
      EXPECT_EQ(DocumentOf(editor.GetPicture()), before) << tool << " at " << x;
      EXPECT_FALSE(editor.AnchorCell().has_value()) << tool << " at " << x;
      EXPECT_EQ(editor.CurrentColour(), 0) << tool << " at " << x;
    }
  }
}

TEST_F(CanvasEvents, MovesAndPreviewsDoNotAllocate) {
  UseColour(kRed);
  for (int tool : {kCommandPen, kCommandLine, kCommandCircle}) {
    editor.Dispatch(tool);
    Click({10, 10});
    shell.Reset();
    const long before = AllocationCount();
    Move({13, 14}, kLeftButton);
    Event(CanvasEventKind::Move, -700.5, 12345, kLeftButton);
    Event(CanvasEventKind::Enter, -1e12, -1e12);  // the longest text there is
    EXPECT_EQ(AllocationCount() - before, 0) << tool;
    EXPECT_EQ(shell.canvas_count, 2) << tool;
  }
}

using Pen = EditorTest;

struct PenCase {
  std::vector<CanvasEvent> events;
  Cells painted;
  int renders;
};

class PenPaints : public EditorTest, public ::testing::WithParamInterface<PenCase> {};

TEST_P(PenPaints, OnLeftButtonMovesAndClicksOnly) {
  const PenCase& c = GetParam();
  UseColour(kRed);
  shell.Reset();
  for (const CanvasEvent& event : c.events) editor.HandleCanvasEvent(event);
  EXPECT_EQ(CellsWithIndex(editor.GetPicture(), kRed), c.painted);
  EXPECT_EQ(shell.canvas_count, c.renders);
  EXPECT_EQ(CellsShowing(editor.RenderImage(), kRed), c.painted);
}

INSTANTIATE_TEST_SUITE_P(
    Pen, PenPaints,
    ::testing::Values(
        PenCase{{{K::Move, 40, 20, kL}}, {{2, 1}}, 1},
        PenCase{{{K::Move, 40, 20, kL | kR | kMiddleButton}}, {{2, 1}}, 1},
        PenCase{{{K::Move, 40, 20, kR}}, {}, 1}, PenCase{{{K::Move, 40, 20, kMiddleButton}}, {}, 1},
        PenCase{{{K::Move, 40, 20, 0}}, {}, 1}, PenCase{{{K::Move, -5, 20, kL}}, {{0, 1}}, 1},
        PenCase{{{K::Move, -16, 20, kL}}, {}, 1}, PenCase{{{K::Move, 512, 20, kL}}, {}, 1},
        PenCase{{{K::Move, 20, 384, kL}}, {}, 1},
        // The press itself paints nothing; the click paints at the release.
        PenCase{{{K::Press, 40, 20, kL, kL}}, {}, 0},
        PenCase{{{K::Press, 40, 20, kL, kL}, {K::Release, 40, 20, 0, kL}}, {{2, 1}}, 1}));

TEST_F(Pen, ADragPaintsTheCellOfEachMoveWithoutJoiningThem) {
  UseColour(kRed);
  Event(CanvasEventKind::Press, 8, 8, kLeftButton, kLeftButton);
  Move({0, 0}, kLeftButton);
  Move({2, 0}, kLeftButton);
  Move({4, 0}, kLeftButton);
  Event(CanvasEventKind::Release, 6 * 16 + 8, 8, 0, kLeftButton);
  EXPECT_EQ(CellsWithIndex(editor.GetPicture(), kRed), (Cells{{0, 0}, {2, 0}, {4, 0}, {6, 0}}));
  // The click's render frames the cell it painted.
  EXPECT_TRUE(IsWhite(editor.Canvas(), 96, 0));
}

TEST_F(EditorTest, PickColorCopiesTheIndexAndShowsItWithoutRendering) {
  Paint(20, {{3, 4}});
  Paint(kGreyB, {{5, 5}});
  editor.Dispatch(kCommandPickColor);
  Move({9, 9});
  const std::vector<std::uint32_t> canvas(editor.Canvas().pixels.begin(),
                                          editor.Canvas().pixels.end());
  struct Case {
    Cell cell;
    int index;
  };
  for (const Case& c : {Case{{3, 4}, 20}, Case{{5, 5}, kGreyB}, Case{{0, 0}, 0}}) {
    shell.Reset();
    Click(c.cell);
    EXPECT_EQ(editor.CurrentColour(), c.index) << c.cell;
    EXPECT_EQ(shell.colour, c.index) << c.cell;
    EXPECT_EQ(shell.canvas_count, 0) << c.cell;
  }
  EXPECT_TRUE(std::equal(canvas.begin(), canvas.end(), editor.Canvas().pixels.begin()));
}

using LineTool = EditorTest;

TEST_F(LineTool, PreviewShowsOnTheImageWhileThePictureStaysAsItWas) {
  UseColour(kRed);
  editor.Dispatch(kCommandLine);
  shell.Reset();
  const Document before = DocumentOf(editor.GetPicture());

  Click({2, 3});
  EXPECT_EQ(editor.AnchorCell(), (Cell{2, 3}));
  EXPECT_EQ(shell.canvas_count, 0);  // the anchor is not marked until a move

  Move({7, 5});
  EXPECT_EQ(shell.canvas_count, 1);
  EXPECT_EQ(DocumentOf(editor.GetPicture()), before);
  EXPECT_EQ(CellsShowing(editor.RenderImage(), kRed), kLine2375);

  // Each preview starts afresh from the restored picture.
  Move({2, 6});
  EXPECT_EQ(DocumentOf(editor.GetPicture()), before);
  EXPECT_EQ(CellsShowing(editor.RenderImage(), kRed), (Cells{{2, 3}, {2, 4}, {2, 5}, {2, 6}}));

  Click({7, 5});
  EXPECT_EQ(CellsWithIndex(editor.GetPicture(), kRed), kLine2375);
  EXPECT_EQ(CellsShowing(editor.RenderImage(), kRed), kLine2375);
  EXPECT_FALSE(editor.AnchorCell().has_value());
  EXPECT_EQ(shell.canvas_count, 3);
}

struct LineCase {
  Cell anchor, click;
  Cells cells;
};

class LineRuns : public EditorTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineRuns, FromTheAnchorToTheClickedCell) {
  const LineCase& c = GetParam();
  UseColour(kRed);
  editor.Dispatch(kCommandLine);
  Click(c.anchor);
  Click(c.click);
  EXPECT_EQ(CellsWithIndex(editor.GetPicture(), kRed), c.cells);
  EXPECT_FALSE(editor.AnchorCell().has_value());
}

Cells LastColumn() {
  Cells cells;
  for (int r = 0; r < kRows; ++r) cells.push_back({31, r});
  return cells;
}

INSTANTIATE_TEST_SUITE_P(
    LineTool, LineRuns,
    ::testing::Values(LineCase{{1, 1}, {5, 3}, {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}}},
                      LineCase{{5, 3}, {1, 1}, {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}}},
                      LineCase{{4, 4}, {4, 4}, {{4, 4}}},
                      LineCase{{31, 0}, {31, 23}, LastColumn()}));

TEST_F(LineTool, AColourChosenBetweenTheClicksIsUsedForPreviewAndLine) {
  UseColour(kRed);
  editor.Dispatch(kCommandLine);
  Click({2, 3});
  shell.Reset();
  UseColour(kOrange);
  EXPECT_EQ(editor.AnchorCell(), (Cell{2, 3}));
  EXPECT_EQ(shell.canvas_count, 0);
  Move({7, 5});
  EXPECT_EQ(CellsShowing(editor.RenderImage(), kOrange), kLine2375);
  Click({7, 5});
  EXPECT_EQ(CellsWithIndex(editor.GetPicture(), kOrange), kLine2375);
  EXPECT_TRUE(CellsWithIndex(editor.GetPicture(), kRed).empty());
}

class ShapeDiscarded : public EditorTest,
                       public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(ShapeDiscarded, ByAnyToolCommand) {
  const auto [first, second] = GetParam();
  UseColour(kRed);
  editor.Dispatch(first);
  Click({2, 3});
  Move({7, 5});
  editor.Dispatch(second);
  shell.Reset();
  Click({7, 5});  // starts a new shape
  EXPECT_EQ(editor.AnchorCell(), (Cell{7, 5}));
  EXPECT_TRUE(CellsWithIndex(editor.GetPicture(), kRed).empty());
  EXPECT_EQ(shell.canvas_count, 0);
}

INSTANTIATE_TEST_SUITE_P(EditorTest, ShapeDiscarded,
                         ::testing::Values(std::pair{kCommandLine, kCommandLine},
                                           std::pair{kCommandLine, kCommandCircle},
                                           std::pair{kCommandCircle, kCommandCircle},
                                           std::pair{kCommandCircle, kCommandLine}));

using CircleTool = EditorTest;

// The radius-5 outline around (10, 10), row-major.
const Cells kCircle5 = {{10, 5},  {8, 6},  {9, 6},   {11, 6},  {12, 6},  {7, 7},
                        {13, 7},  {6, 8},  {14, 8},  {6, 9},   {14, 9},  {5, 10},
                        {15, 10}, {6, 11}, {14, 11}, {6, 12},  {14, 12}, {7, 13},
                        {13, 13}, {8, 14}, {9, 14},  {11, 14}, {12, 14}, {10, 15}};

struct CircleCase {
  Cell click;
  Cells cells;
};

class CircleClick : public EditorTest, public ::testing::WithParamInterface<CircleCase> {};

TEST_P(CircleClick, SecondClickDrawsTheOutlineAroundTheAnchor) {
  const CircleCase& c = GetParam();
  UseColour(kRed);
  editor.Dispatch(kCommandCircle);
  Click({10, 10});
  shell.Reset();
  Click(c.click);
  EXPECT_EQ(CellsWithIndex(editor.GetPicture(), kRed), c.cells);
  EXPECT_EQ(CellsShowing(editor.RenderImage(), kRed), c.cells);
  EXPECT_FALSE(editor.AnchorCell().has_value());
  EXPECT_EQ(shell.canvas_count, 1);
}

// A click on the anchor itself gives radius 0, which paints nothing: the
// centre is never painted.
INSTANTIATE_TEST_SUITE_P(
    CircleTool, CircleClick,
    ::testing::Values(CircleCase{{13, 14}, kCircle5}, CircleCase{{7, 6}, kCircle5},
                      CircleCase{{11, 11}, {{10, 9}, {9, 10}, {11, 10}, {10, 11}}},
                      CircleCase{{10, 10}, {}}));

TEST_F(CircleTool, PreviewShowsOnTheImageWhileThePictureStaysAsItWas) {
  UseColour(kRed);
  editor.Dispatch(kCommandCircle);
  Click({10, 10});
  const Document before = DocumentOf(editor.GetPicture());
  shell.Reset();
  Move({13, 14});
  EXPECT_EQ(shell.canvas_count, 1);
  EXPECT_EQ(DocumentOf(editor.GetPicture()), before);
  EXPECT_EQ(CellsShowing(editor.RenderImage(), kRed), kCircle5);
  Move({11, 11});
  EXPECT_EQ(CellsShowing(editor.RenderImage(), kRed),
            (Cells{{10, 9}, {9, 10}, {11, 10}, {10, 11}}));
  EXPECT_EQ(editor.AnchorCell(), (Cell{10, 10}));
}

using FillTool = EditorTest;

TEST_F(FillTool, RefusesACellAlreadyInTheCurrentColour) {
  Paint(kGreyA, {{5, 5}});
  for (int index : {0, kGreyA}) {
    UseColour(index);
    editor.Dispatch(kCommandFill);
    const Document before = DocumentOf(editor.GetPicture());
    shell.Reset();
    Click(index == 0 ? Cell{0, 0} : Cell{5, 5});
    EXPECT_EQ(shell.messages, (std::vector<FakeShell::Message>{{"Fill", "try another color"}}));
    EXPECT_EQ(shell.canvas_count, 0);
    EXPECT_EQ(DocumentOf(editor.GetPicture()), before);
  }
}

TEST_F(FillTool, ComparesIndicesNotDisplayColours) {
  UseColour(kGreyA);
  editor.Dispatch(kCommandNew);
  Cells wall;
  for (int r = 0; r < kRows; ++r) wall.push_back({10, r});
  Paint(5, wall);
  UseColour(kGreyB);  // the same grey as row 2
  editor.Dispatch(kCommandFill);
  shell.Reset();
  Click({3, 3});
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_EQ(shell.canvas_count, 1);
  for (int n = 0; n < kCellCount; ++n) {
    const int column = n % kColumns;
    const int expected = column < 10 ? kGreyB : column == 10 ? 5 : kGreyA;
    ASSERT_EQ(editor.GetPicture().IndexAt(n), expected) << n;
  }
}

using Swatches = EditorTest;

TEST_F(Swatches, SelectTheRowBeforeThemWithoutRenderingOrDroppingTheAnchor) {
  editor.Dispatch(kCommandLine);
  Click({2, 3});
  for (auto [swatch, row] : {std::pair{1, 0}, {37, 36}, {72, 71}, {15, 14}}) {
    shell.Reset();
    editor.HandleSwatchEvent(swatch);
    EXPECT_EQ(editor.CurrentColour(), row) << swatch;
    EXPECT_EQ(shell.colour, row) << swatch;
    EXPECT_EQ(shell.Calls(), 1) << swatch;
    EXPECT_EQ(editor.AnchorCell(), (Cell{2, 3})) << swatch;
  }
}

TEST_F(Swatches, NumbersOutsideTheRowsAreIgnored) {
  UseColour(kRed);
  shell.Reset();
  for (int swatch : {0, 73, -1, 90, INT_MIN}) {
    editor.HandleSwatchEvent(swatch);
    EXPECT_EQ(editor.CurrentColour(), kRed) << swatch;
  }
  EXPECT_EQ(shell.Calls(), 0);
}

}  // namespace
}  // namespace quorvane
