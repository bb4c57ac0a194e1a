// The canvas repaints only the cells that changed, and what the window's
// backing store then holds is always a full render of the same state.
#include <gtest/gtest.h>

#include <QBackingStore>
#include <QPaintEvent>
#include <QRegion>
#include <memory>
#include <string>
#include <vector>

#include "../support/compose_canvas.hpp"
#include "qt_support.hpp"
#include "tools/shapes.hpp"

namespace quorvane {
namespace {

using qt_test::CellCentre;
using qt_test::InWindow;

// The canvas as a full render of this state draws it, 24-bit into RGB32.
QImage FullRender(const Picture& picture, View view, CanvasOverlay overlay, RgbImage& image) {
  auto canvas = std::make_unique<RgbImage>();
  RenderPicture(picture, view, overlay, image, *canvas);
  return QImage(canvas->pixels.data(), kImageWidth, kImageHeight, kImageStride,
                QImage::Format_RGB888)
      .convertToFormat(QImage::Format_RGB32);
}

// Collects the regions the canvas is asked to paint.
class PaintRegions : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
  QRegion painted;
};

// The cells where two canvas images differ, for a failure's message.
std::string DifferentCells(const QImage& shown, const QImage& expected) {
  if (shown.size() != expected.size()) return "sizes differ";
  std::string cells;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const QRect cell(16 * column, 16 * row, 16, 16);
      if (shown.copy(cell) != expected.copy(cell))
        cells += " (" + std::to_string(column) + ", " + std::to_string(row) + ")";
    }
  }
  return "cells that differ:" + cells;
}

QRegion CellsRegion(std::initializer_list<Cell> cells) {
  QRegion region;
  for (Cell c : cells) region += QRect(16 * c.column, 16 * c.row, 16, 16);
  return region;
}

enum class Do { Move, Moves, Press, Release, Command, Swatch };
struct Step {
  Do what;
  QPoint at;                      // canvas position of a mouse step; the last one of Moves
  int value = 0;                  // command or swatch number
  std::vector<QPoint> path = {};  // Moves: all sent before the one paint
};
Step MoveTo(QPoint p) { return {Do::Move, p}; }
// Moves that arrive faster than the paints: all of them are handled, then
// the event loop paints once.
Step MovesTo(std::vector<QPoint> path) { return {Do::Moves, path.back(), 0, path}; }
Step PressAt(QPoint p) { return {Do::Press, p}; }
Step ReleaseAt(QPoint p) { return {Do::Release, p}; }
Step Command(int command) { return {Do::Command, {}, command}; }
Step Swatch(int swatch) { return {Do::Swatch, {}, swatch}; }

class CanvasUpdate : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }

  void Open() {
    window_ = std::make_unique<MainWindow>();
    qt_test::ShowAndActivate(*window_);
    canvas_ = window_->findChild<QWidget*>("canvas");
    ASSERT_NE(canvas_, nullptr);
    Flush();
  }

  // What the event loop does next: the paints the events posted.
  void Flush() { QCoreApplication::sendPostedEvents(); }

  // The canvas's part of the window's backing store, where the paints went.
  QImage Shown() {
    QPaintDevice* device = window_->backingStore()->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image) return {};
    const QImage& store = *static_cast<QImage*>(device);
    return store.copy(QRect(canvas_->mapTo(window_.get(), QPoint(0, 0)), canvas_->size()))
        .convertToFormat(QImage::Format_RGB32);
  }

  Editor& GetEditor() { return window_->GetEditor(); }
  QWindow* Handle() { return window_->windowHandle(); }
  void Press(QPoint p) { QTest::mousePress(Handle(), Qt::LeftButton, {}, InWindow(canvas_, p)); }
  void Release(QPoint p) {
    QTest::mouseRelease(Handle(), Qt::LeftButton, {}, InWindow(canvas_, p));
  }
  void Move(QPoint p) { QTest::mouseMove(Handle(), InWindow(canvas_, p)); }
  // A move by Qt's route without the event loop running after it, as when
  // moves come faster than the paints.
  void MoveUnpainted(QPoint p) {
    const QPoint at = InWindow(canvas_, p);
    qt_handleMouseEvent(Handle(), at, Handle()->mapToGlobal(at), QTestPrivate::qtestMouseButtons,
                        Qt::NoButton, QEvent::MouseMove, {}, ++QTest::lastMouseTimestamp);
  }
  // Runs a table's steps on a new window and checks, after each one, that
  // the backing store and the exported image equal a full render.
  void RunSteps(const std::vector<Step>& table) {
    Open();
    auto expected_image = std::make_unique<RgbImage>();
    QImage expected = FullRender(GetEditor().GetPicture(), View::Flat53c, {}, *expected_image);
    // Qt turns a press or release away from the pointer into a move there
    // first; the table says so itself.
    std::vector<Step> steps;
    QPoint last(-1000, -1000);
    for (const Step& step : table) {
      if ((step.what == Do::Press || step.what == Do::Release) && step.at != last)
        steps.push_back(MoveTo(step.at));
      if (step.what != Do::Command && step.what != Do::Swatch) last = step.at;
      steps.push_back(step);
    }
    bool pressed = false;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& step = steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      Editor& editor = GetEditor();
      const bool had_anchor = editor.AnchorCell().has_value();
      const int tool = editor.CurrentTool();
      bool renders = false;
      bool preview = false;
      QPoint pointer(0, 0);  // where a render outside canvas events puts the box
      switch (step.what) {
        case Do::Moves:
          for (QPoint p : step.path) MoveUnpainted(p);
          [[fallthrough]];
        case Do::Move:
          if (step.what == Do::Move) Move(step.at);
          renders = true;
          preview = (tool == kCommandLine || tool == kCommandCircle) && had_anchor;
          pointer = step.at;
          break;
        case Do::Press:
          Press(step.at);
          pressed = true;
          break;
        case Do::Release: {
          Release(step.at);
          const bool click = pressed && QRect(0, 0, 512, 384).contains(step.at);
          pressed = false;
          renders = click && (tool == kCommandPen ||
                              ((tool == kCommandLine || tool == kCommandCircle) && had_anchor));
          pointer = step.at;
          break;
        }
        case Do::Command:
          editor.Dispatch(step.value);
          renders = step.value == kCommandNew || step.value == kCommandZx ||
                    step.value == kCommand53c || step.value == kCommandGrid;
          break;
        case Do::Swatch:
          editor.HandleSwatchEvent(step.value);
          break;
      }
      Flush();
      if (renders) {
        // The state drawn: the picture, with the pending shape on it for a preview.
        Picture drawn = editor.GetPicture();
        if (preview) {
          const Cell anchor = *editor.AnchorCell();
          const Cell end = CellAtPoint(pointer.x(), pointer.y());
          if (tool == kCommandLine) {
            DrawLine(drawn, std::int16_t(anchor.column), std::int16_t(anchor.row),
                     std::int16_t(end.column), std::int16_t(end.row));
          } else {
            DrawCircle(drawn, anchor.column, anchor.row, CircleRadius(anchor, end));
          }
        }
        expected = FullRender(drawn, editor.ViewMode(),
                              {editor.GridShown(), double(pointer.x()), double(pointer.y())},
                              *expected_image);
      }
      const QImage shown = Shown();
      ASSERT_FALSE(shown.isNull()) << "no image backing store";
      ASSERT_TRUE(shown == expected) << DifferentCells(shown, expected);
      // What the exports write: the image of the same full render.
      ASSERT_TRUE(editor.RenderImage().pixels == expected_image->pixels);
    }
  }

  std::unique_ptr<MainWindow> window_;
  QWidget* canvas_ = nullptr;
};

TEST_F(CanvasUpdate, BackingStoreEqualsAFullRenderAfterEveryEvent) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const QPoint kCorner(511, 383);
  const Case cases[] = {
      {"Pen strokes, ZX view with the grid",
       {Swatch(16), Command(kCommandZx), Command(kCommandGrid), MoveTo(CellCentre(2, 2)),
        PressAt(CellCentre(2, 2)), MoveTo(CellCentre(3, 2)), MoveTo(CellCentre(4, 3)),
        MoveTo(CellCentre(9, 3)), ReleaseAt(CellCentre(9, 3)), MoveTo(kCorner), Swatch(40),
        PressAt(kCorner), MoveTo(QPoint(500, 300)), MoveTo(QPoint(-10, 300)),
        ReleaseAt(QPoint(-10, 300)), MoveTo(QPoint(0, 0))}},
      {"Line preview away and back, 53c view without the grid",
       {Swatch(13), Command(kCommandLine), PressAt(CellCentre(5, 5)), ReleaseAt(CellCentre(5, 5)),
        MoveTo(CellCentre(30, 20)), MoveTo(CellCentre(0, 20)), MoveTo(CellCentre(30, 20)),
        MoveTo(CellCentre(5, 5)), MoveTo(CellCentre(31, 0)), PressAt(CellCentre(10, 5)),
        ReleaseAt(CellCentre(10, 5)), MoveTo(CellCentre(11, 6))}},
      {"Circle preview growing and shrinking, ZX view with the grid",
       {Command(kCommandZx), Command(kCommandGrid), Swatch(49), Command(kCommandCircle),
        PressAt(CellCentre(16, 12)), ReleaseAt(CellCentre(16, 12)), MoveTo(CellCentre(20, 12)),
        MoveTo(CellCentre(31, 12)), MoveTo(CellCentre(17, 12)), MoveTo(CellCentre(16, 12)),
        MoveTo(CellCentre(31, 23)), MoveTo(CellCentre(18, 13)), PressAt(CellCentre(18, 13)),
        ReleaseAt(CellCentre(18, 13))}},
      {"cursor box at the edges and dragged off the canvas",
       {Command(kCommandGrid), MoveTo(kCorner), MoveTo(QPoint(0, 383)), MoveTo(QPoint(511, 0)),
        MoveTo(QPoint(0, 0)), Command(kCommandPickColor), PressAt(QPoint(500, 370)),
        MoveTo(QPoint(-10, -10)), MoveTo(QPoint(-20, 100)), MoveTo(QPoint(520, 390)),
        ReleaseAt(QPoint(520, 390)), MoveTo(QPoint(256, 383))}},
      {"a view, grid and New in the middle of a preview",
       {Swatch(16), Command(kCommandLine), PressAt(CellCentre(2, 2)), ReleaseAt(CellCentre(2, 2)),
        MoveTo(CellCentre(20, 10)), Command(kCommandZx), MoveTo(CellCentre(21, 11)),
        Command(kCommandGrid), MoveTo(CellCentre(3, 20)), Command(kCommand53c),
        MoveTo(CellCentre(4, 20)), Swatch(30), Command(kCommandNew), MoveTo(CellCentre(5, 21)),
        Command(kCommandPen), MoveTo(CellCentre(6, 21))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSteps(c.steps);
    if (HasFatalFailure()) return;
  }
}

// Several moves handled before one paint: the paint must cover every cell
// any of them changed, however their changed blocks lie.
TEST_F(CanvasUpdate, SeveralMovesBeforeOnePaintShowEveryChangedCell) {
  auto row = [](int row, int from, int to) {
    std::vector<QPoint> path;
    for (int column = from; from <= to ? column <= to : column >= to; column += from <= to ? 1 : -1)
      path.push_back(CellCentre(column, row));
    return path;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a quick sweep of a Line preview along a row, 53c view without the grid",
       {Swatch(11), Command(kCommandLine), PressAt(CellCentre(0, 12)), ReleaseAt(CellCentre(0, 12)),
        MovesTo(row(14, 1, 31)), MovesTo(row(14, 30, 2)), MovesTo(row(14, 3, 31))}},
      {"a Line preview away and back, ZX view with the grid",
       {Swatch(16), Command(kCommandZx), Command(kCommandGrid), Command(kCommandLine),
        PressAt(CellCentre(5, 5)), ReleaseAt(CellCentre(5, 5)),
        MovesTo({CellCentre(30, 20), CellCentre(0, 20), CellCentre(30, 21)}),
        MovesTo({CellCentre(5, 5), CellCentre(31, 0), CellCentre(6, 23), CellCentre(29, 9)}),
        MovesTo({CellCentre(4, 4), CellCentre(5, 6)})}},
      {"a Circle preview growing and shrinking, ZX view without the grid",
       {Swatch(49), Command(kCommandZx), Command(kCommandCircle), PressAt(CellCentre(16, 12)),
        ReleaseAt(CellCentre(16, 12)),
        MovesTo({CellCentre(20, 12), CellCentre(31, 12), CellCentre(17, 13)}),
        MovesTo({CellCentre(16, 12), CellCentre(28, 20), CellCentre(19, 14), CellCentre(22, 9)}),
        MovesTo(row(12, 17, 31)), MovesTo(row(13, 31, 18))}},
      {"a Circle preview, 53c view with the grid",
       {Swatch(30), Command(kCommandGrid), Command(kCommandCircle), PressAt(CellCentre(8, 8)),
        ReleaseAt(CellCentre(8, 8)), MovesTo(row(10, 9, 20)), MovesTo(row(5, 20, 8)),
        MovesTo({CellCentre(14, 8), CellCentre(8, 18), CellCentre(10, 9), CellCentre(20, 11)}),
        PressAt(CellCentre(8, 5)), ReleaseAt(CellCentre(8, 5)), MovesTo(row(8, 8, 0))}},
      {"Pen drags in both views, with and without the grid",
       {Swatch(40), PressAt(CellCentre(1, 1)), MovesTo(row(1, 2, 20)),
        MovesTo({CellCentre(20, 2), CellCentre(21, 3), CellCentre(21, 4), CellCentre(3, 4)}),
        ReleaseAt(CellCentre(3, 4)), Command(kCommandZx), Command(kCommandGrid), Swatch(17),
        PressAt(CellCentre(30, 22)), MovesTo(row(22, 29, 10)),
        MovesTo({CellCentre(10, 21), CellCentre(11, 20), CellCentre(30, 23), QPoint(-10, 380)}),
        ReleaseAt(QPoint(-10, 380))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSteps(c.steps);
    if (HasFatalFailure()) return;
  }
}

TEST_F(CanvasUpdate, OnlyChangedCellsArePainted) {
  PaintRegions regions;
  canvas_->installEventFilter(&regions);
  auto painted_by = [&](auto&& action) {
    regions.painted = QRegion();
    action();
    Flush();
    return regions.painted;
  };

  Move(CellCentre(2, 2));
  Flush();
  EXPECT_EQ(painted_by([&] { Move(CellCentre(2, 2) + QPoint(5, 3)); }), QRegion())
      << "a move within a cell";
  GetEditor().HandleSwatchEvent(16);
  Press(CellCentre(2, 2));
  EXPECT_EQ(painted_by([&] { Move(CellCentre(6, 2)); }), CellsRegion({{2, 2}, {6, 2}}))
      << "a Pen move: the old box and the painted cell under the new one";
  EXPECT_EQ(painted_by([&] { Move(CellCentre(7, 3)); }), CellsRegion({{6, 2}, {7, 3}}));
  EXPECT_EQ(painted_by([&] { Release(CellCentre(7, 3)); }), QRegion())
      << "the click paints a cell that already has the colour";
  EXPECT_EQ(painted_by([&] { GetEditor().Dispatch(kCommandZx); }), QRegion(canvas_->rect()))
      << "a view change";
  EXPECT_EQ(painted_by([&] { GetEditor().Dispatch(kCommandGrid); }), QRegion(canvas_->rect()));
  EXPECT_EQ(painted_by([&] { GetEditor().Dispatch(kCommandPen); }), QRegion())
      << "a tool change draws nothing";
}

}  // namespace
}  // namespace quorvane
