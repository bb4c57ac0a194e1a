// The canvas repaints only the cells that changed, and what the window's
// backing store then holds is always a full render of the same state.
#include <gtest/gtest.h>

#include <QBackingStore>
#include <QPaintEvent>
#include <QRegion>
#include <memory>
#include <string>
#include <vector>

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

QRegion CellsRegion(std::initializer_list<Cell> cells) {
  QRegion region;
  for (Cell c : cells) region += QRect(16 * c.column, 16 * c.row, 16, 16);
  return region;
}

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

  std::unique_ptr<MainWindow> window_;
  QWidget* canvas_ = nullptr;
};

enum class Do { Move, Press, Release, Command, Swatch };
struct Step {
  Do what;
  QPoint at;      // canvas position of a mouse step
  int value = 0;  // command or swatch number
};
Step MoveTo(QPoint p) { return {Do::Move, p}; }
Step PressAt(QPoint p) { return {Do::Press, p}; }
Step ReleaseAt(QPoint p) { return {Do::Release, p}; }
Step Command(int command) { return {Do::Command, {}, command}; }
Step Swatch(int swatch) { return {Do::Swatch, {}, swatch}; }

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
    Open();
    auto expected_image = std::make_unique<RgbImage>();
    QImage expected = FullRender(GetEditor().GetPicture(), View::Flat53c, {}, *expected_image);
    // Qt turns a press or release away from the pointer into a move there
    // first; the table says so itself.
    std::vector<Step> steps;
    QPoint last(-1000, -1000);
    for (const Step& step : c.steps) {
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
        case Do::Move:
          Move(step.at);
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
      ASSERT_EQ(shown, expected);
      // What the exports write: the image of the same full render.
      ASSERT_TRUE(editor.RenderImage().pixels == expected_image->pixels);
    }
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
