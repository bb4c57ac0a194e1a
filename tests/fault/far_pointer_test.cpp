// Line and Circle previews towards a pointer dragged very far off the canvas.
// A line of 16384 cells or more once sent the 16-bit line walk round forever.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "../support/canvas_click.hpp"
#include "fault_support.hpp"
#include "tools/shapes.hpp"

namespace quorvane::fault {
namespace {

struct FarMove {
  const char* name;
  int tool;
  Cell anchor;
  double x, y;  // canvas pixels
};

constexpr double kInf = std::numeric_limits<double>::infinity();

const FarMove kFarMoves[] = {
    {"Line20000By7000Cells", kCommandLine, {0, 0}, 16 * 20000.0, 16 * 7000.0},
    {"Line16384CellsLeft", kCommandLine, {31, 23}, -16 * 16384.0, 8},
    {"LineToTheClampedEdge", kCommandLine, {5, 5}, 1e9, -1e9},
    {"LineToInfinity", kCommandLine, {10, 10}, kInf, -kInf},
    {"LineToNaN", kCommandLine, {10, 10}, std::nan(""), 100},
    {"CircleToTheClampedEdge", kCommandCircle, {10, 10}, 1e9, 1e9},
};

TEST(FarPointer, PreviewsEndAndLeaveThePictureAsItWas) {
  FakeShell shell;
  Editor editor(shell);
  editor.Start();
  for (const FarMove& m : kFarMoves) {
    const ChildOutcome outcome = InChild(
        [&] {
          editor.Dispatch(m.tool);
          editor.HandleSwatchEvent(13);
          const double cx = 16 * m.anchor.column + 8, cy = 16 * m.anchor.row + 8;
          ClickCanvas(editor, cx, cy);
          const Picture before = editor.GetPicture();
          editor.HandleCanvasEvent({CanvasEventKind::Move, m.x, m.y, kLeftButton});
          std::string report;
          Put(report, SamePicture(editor.GetPicture(), before) ? "unchanged" : "changed");
          Put(report, editor.AnchorCell() == m.anchor ? "anchored" : "anchor lost");
          return report;
        },
        {.timeout_seconds = 10});
    ASSERT_TRUE(outcome.finished) << m.name << ": " << outcome.Describe();
    Fields fields(outcome.report);
    std::string picture, anchor;
    ASSERT_TRUE(fields.Next(picture) && fields.Next(anchor)) << m.name;
    EXPECT_EQ(picture, "unchanged") << m.name;
    EXPECT_EQ(anchor, "anchored") << m.name;
  }
}

// The middle of a cell in canvas pixels; cells map by truncation toward zero.
double Centre(int cell) { return 16.0 * cell + (cell < 0 ? -8 : 8); }

// Up to 8192 cells away, far beyond any screen, the preview is the line
// DrawLine gives for the true end point.
TEST(FarPointer, LinesWithinReachArePreviewedExactly) {
  const Cell ends[] = {{8000, -3000}, {-8192, 8192}, {8192, 8191}, {40, -7}, {-3, 700}};
  for (Cell end : ends) {
    FakeShell shell;
    Editor editor(shell);
    editor.Start();
    editor.Dispatch(kCommandZx);
    editor.Dispatch(kCommandLine);
    editor.HandleSwatchEvent(16);
    ClickCanvas(editor, 5 * 16 + 8, 17 * 16 + 8);
    editor.HandleCanvasEvent({CanvasEventKind::Move, Centre(end.column), Centre(end.row), 0});

    Picture expected = editor.GetPicture();
    DrawLine(expected, 5, 17, std::int16_t(end.column), std::int16_t(end.row));
    RgbImage image;
    RenderImagePass(expected, View::Zx, image);
    EXPECT_TRUE(image.pixels == editor.RenderImage().pixels) << "line to " << end;
  }
}

}  // namespace
}  // namespace quorvane::fault
