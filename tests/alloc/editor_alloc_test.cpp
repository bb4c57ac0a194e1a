#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../support/canvas_click.hpp"
#include "allocation_count.hpp"
#include "ui/editor.hpp"

namespace quorvane {
namespace {

using alloc_test::AllocationsDuring;

// Keeps what it is shown in fixed storage, so that the shell itself never
// allocates and every allocation counted is the editor's.
class CountingShell final : public Shell {
 public:
  void ShowCanvas(const CanvasImage&, std::span<const CellRect>) override { ++frames; }
  void ShowColour(int) override {}
  void ShowCellText(std::string_view text) override {
    ++texts;
    text_size = text.copy(text_buffer, sizeof text_buffer);
  }
  void ShowMarks(const MenuMarks&) override {}
  void ShowMessage(std::string_view, std::string_view) override { ++messages; }
  FileChoice ChooseFile(FileDialogKind, std::string_view, std::string_view,
                        const std::string&) override {
    return {};
  }
  void Quit() override {}

  long frames = 0, texts = 0, messages = 0;
  char text_buffer[32] = {};
  std::size_t text_size = 0;
};

// Pointer positions over the whole canvas and well beyond it, as a drag can
// report them, with the left button held on every other stretch.
std::vector<CanvasEvent> Moves() {
  std::vector<CanvasEvent> moves;
  for (int i = 0; i < 1500; ++i) {
    const double x = -40.5 + (i * 37) % 640;
    const double y = -40.25 + (i * 53) % 480;
    moves.push_back({CanvasEventKind::Move, x, y, (i / 100) % 2 ? kLeftButton : 0u});
  }
  // Far off the canvas, as a drag to the other end of a large desktop gives:
  // longer status texts, shapes clipped almost whole.
  moves.push_back({CanvasEventKind::Move, -9000.5, -7000, kLeftButton});
  moves.push_back({CanvasEventKind::Move, 12000, 9000, 0});
  return moves;
}

TEST(MouseMoves, NoToolAllocatesInEitherViewWithOrWithoutGridOrAnchor) {
  const std::vector<CanvasEvent> moves = Moves();
  struct Case {
    int tool;
    bool anchor;
  };
  const Case cases[] = {{kCommandPen, false},  {kCommandPickColor, false}, {kCommandFill, false},
                        {kCommandLine, false}, {kCommandLine, true},       {kCommandCircle, false},
                        {kCommandCircle, true}};
  for (const Case& c : cases) {
    for (const int view : {kCommandZx, kCommand53c}) {
      for (const bool grid : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "tool " << c.tool << " anchor " << c.anchor << " view "
                                          << view << " grid " << grid);
        CountingShell shell;
        Editor editor(shell);
        editor.Start();
        editor.Dispatch(view);
        if (grid) editor.Dispatch(kCommandGrid);
        editor.HandleSwatchEvent(15);  // red on the black picture: fills and shapes show
        editor.Dispatch(c.tool);
        if (c.anchor) ClickCanvas(editor, 200, 150);
        ASSERT_EQ(editor.AnchorCell().has_value(), c.anchor);
        shell.frames = shell.texts = 0;

        const auto allocations = AllocationsDuring([&] {
          for (const CanvasEvent& move : moves) editor.HandleCanvasEvent(move);
        });

        EXPECT_EQ(allocations.operator_new, 0);
        EXPECT_EQ(allocations.malloc, 0);
        EXPECT_EQ(shell.texts, long(moves.size()));
        // Only the anchorless Circle may leave a move without a frame.
        if (c.tool != kCommandCircle || c.anchor) {
          EXPECT_EQ(shell.frames, long(moves.size()));
        }
        EXPECT_EQ(shell.messages, 0);
      }
    }
  }
}

// The counter must see what it is meant to catch, or a zero above means nothing.
TEST(MouseMoves, CounterSeesBothKindsOfAllocation) {
  const auto cpp = AllocationsDuring([] {
    int* volatile p = new int(5);  // volatile: the pair cannot be optimised away
    delete p;
  });
  EXPECT_EQ(cpp.operator_new, 1);
  const auto c = AllocationsDuring([] {
    void* volatile p = std::malloc(64);
    std::free(p);
  });
  EXPECT_EQ(c.malloc, 1);
}

}  // namespace
}  // namespace quorvane
