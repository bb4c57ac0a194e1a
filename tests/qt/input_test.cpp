// Mouse input on the canvas and the swatches, sent along Qt's own route
// (window-level events, so the mouse grab of a drag is real).
#include <gtest/gtest.h>

#include <QLabel>
#include <optional>
#include <vector>

#include "qt_support.hpp"

namespace quorvane {
namespace {

using qt_test::CellCentre;
using qt_test::InWindow;

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_test::ShowAndActivate(window_);
    canvas_ = window_.findChild<QWidget*>("canvas");
    ASSERT_NE(canvas_, nullptr);
  }

  QWindow* Handle() { return window_.windowHandle(); }
  Editor& GetEditor() { return window_.GetEditor(); }
  int IndexAt(int column, int row) {
    return GetEditor().GetPicture().IndexAt(CellNumber({column, row}));
  }
  QString CellText() { return window_.findChild<QLabel*>("cellField")->text(); }

  void Press(QPoint canvas_pos, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(Handle(), button, {}, InWindow(canvas_, canvas_pos));
  }
  void Move(QPoint canvas_pos) { QTest::mouseMove(Handle(), InWindow(canvas_, canvas_pos)); }
  void Release(QPoint canvas_pos, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseRelease(Handle(), button, {}, InWindow(canvas_, canvas_pos));
  }

  MainWindow window_;
  QWidget* canvas_ = nullptr;
};

TEST_F(InputTest, PenDragPaintsEachMovedCellAndTheReleaseCellOnly) {
  GetEditor().HandleSwatchEvent(3);  // palette row 2
  Press(CellCentre(1, 1));
  EXPECT_EQ(IndexAt(1, 1), 0) << "a press paints nothing";
  Move(CellCentre(2, 1));
  Move(CellCentre(4, 2));
  Release(CellCentre(5, 2));
  for (Cell c : {Cell{2, 1}, Cell{4, 2}, Cell{5, 2}})
    EXPECT_EQ(IndexAt(c.column, c.row), 2) << c.column << ":" << c.row;
  for (Cell c : {Cell{1, 1}, Cell{3, 1}, Cell{3, 2}, Cell{6, 2}})
    EXPECT_EQ(IndexAt(c.column, c.row), 0) << c.column << ":" << c.row;
}

TEST_F(InputTest, MovesWithoutTheLeftButtonPaintNothing) {
  GetEditor().HandleSwatchEvent(3);
  Move(CellCentre(3, 3));
  Press(CellCentre(3, 3), Qt::RightButton);
  Move(CellCentre(4, 3));
  Release(CellCentre(4, 3), Qt::RightButton);
  EXPECT_EQ(IndexAt(3, 3), 0);
  EXPECT_EQ(IndexAt(4, 3), 0);
}

TEST_F(InputTest, DragOutsideReportsOutsidePositions) {
  GetEditor().HandleSwatchEvent(3);
  Press(QPoint(2, 20));
  const struct {
    QPoint pos;
    const char* text;
  } moves[] = {{{-5, 20}, "0:1"}, {{-16, 20}, "-1:1"}, {{512, 0}, "32:0"}, {{100, -20}, "6:-1"}};
  for (const auto& m : moves) {
    Move(m.pos);
    EXPECT_EQ(CellText(), m.text);
  }
  Release(QPoint(100, -20));
  EXPECT_EQ(IndexAt(0, 1), 2) << "the move at (-5, 20) paints cell (0, 1)";
  EXPECT_EQ(IndexAt(0, 0), 0);
  EXPECT_EQ(IndexAt(31, 0), 0);
}

TEST_F(InputTest, PressesAndReleasesOnlyUpdateTheCellText) {
  Press(CellCentre(12, 7), Qt::RightButton);
  EXPECT_EQ(CellText(), "12:7");
  Release(CellCentre(31, 23), Qt::RightButton);
  EXPECT_EQ(CellText(), "31:23");
  EXPECT_EQ(IndexAt(12, 7), 0);
}

// Which mouse sequences count as a click, seen through the Line tool: the
// first click sets the anchor, the second draws and clears it.
TEST_F(InputTest, ClicksAreLeftReleasesInsideAfterALeftPressOnTheCanvas) {
  enum Op { kPress, kMove, kRelease, kRightClick, kDoubleClick };
  struct Case {
    const char* name;
    std::vector<std::pair<Op, QPoint>> ops;
    std::optional<Cell> anchor;
    bool painted_2_2;  // the one-cell line of a double click at (2, 2)
  };
  const Case cases[] = {
      {"press and release",
       {{kPress, CellCentre(2, 2)}, {kRelease, CellCentre(2, 2)}},
       Cell{2, 2},
       false},
      {"release where the drag ended",
       {{kPress, CellCentre(2, 2)}, {kMove, CellCentre(6, 4)}, {kRelease, CellCentre(6, 4)}},
       Cell{6, 4},
       false},
      {"release left of the canvas",
       {{kPress, CellCentre(2, 2)}, {kMove, QPoint(-5, 40)}, {kRelease, QPoint(-5, 40)}},
       std::nullopt,
       false},
      {"release below the canvas",
       {{kPress, CellCentre(2, 2)}, {kMove, QPoint(40, 390)}, {kRelease, QPoint(40, 390)}},
       std::nullopt,
       false},
      {"right click", {{kRightClick, CellCentre(2, 2)}}, std::nullopt, false},
      {"double click gives two clicks", {{kDoubleClick, CellCentre(2, 2)}}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GetEditor().HandleSwatchEvent(1);
    GetEditor().Dispatch(kCommandNew);   // a black picture
    GetEditor().HandleSwatchEvent(12);   // painted on with row 11
    GetEditor().Dispatch(kCommandLine);  // and no anchor
    for (const auto& [op, pos] : c.ops) {
      switch (op) {
        case kPress:
          Press(pos);
          break;
        case kMove:
          Move(pos);
          break;
        case kRelease:
          Release(pos);
          break;
        case kRightClick:
          QTest::mouseClick(Handle(), Qt::RightButton, {}, InWindow(canvas_, pos));
          break;
        case kDoubleClick:
          QTest::mouseDClick(Handle(), Qt::LeftButton, {}, InWindow(canvas_, pos));
          break;
      }
    }
    EXPECT_EQ(GetEditor().AnchorCell(), c.anchor);
    EXPECT_EQ(IndexAt(2, 2) == 11, c.painted_2_2);
  }
}

TEST_F(InputTest, APressOnASwatchReleasedOverTheCanvasIsNoClick) {
  GetEditor().Dispatch(kCommandLine);
  const QWidget* swatch = window_.findChild<QWidget*>("swatch5");
  QTest::mousePress(Handle(), Qt::LeftButton, {}, InWindow(swatch, QPoint(8, 8)));
  QTest::mouseMove(Handle(), InWindow(canvas_, CellCentre(3, 20)));
  QTest::mouseRelease(Handle(), Qt::LeftButton, {}, InWindow(canvas_, CellCentre(3, 20)));
  EXPECT_EQ(GetEditor().AnchorCell(), std::nullopt);
  EXPECT_EQ(GetEditor().CurrentColour(), 4);
}

TEST_F(InputTest, CanvasShowsTheEditorsCanvasPixelForPixel) {
  auto shown = [&] { return canvas_->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  auto buffer = [&] {
    const CanvasImage& c = GetEditor().Canvas();
    return QImage(reinterpret_cast<const uchar*>(c.pixels.data()), kImageWidth, kImageHeight,
                  kCanvasStride, QImage::Format_RGB32);
  };
  // After start-up: black, with the white cursor box around cell (0, 0).
  QImage image = shown();
  EXPECT_EQ(image, buffer());
  EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 255, 255));
  EXPECT_EQ(image.pixelColor(15, 15), QColor(255, 255, 255));
  EXPECT_EQ(image.pixelColor(8, 8), QColor(0, 0, 0));
  EXPECT_EQ(image.pixelColor(16, 0), QColor(0, 0, 0));

  GetEditor().HandleSwatchEvent(16);  // row 15, red
  QTest::mouseClick(Handle(), Qt::LeftButton, {}, InWindow(canvas_, CellCentre(20, 10)));
  image = shown();
  EXPECT_EQ(image, buffer());
  EXPECT_EQ(image.pixelColor(CellCentre(20, 10)), QColor(255, 0, 0));
}

TEST_F(InputTest, EverySwatchEventKindSelectsItsRowAndShowsItInTheStatusBar) {
  enum Kind { kLeftClick, kRightClick, kDoubleClick };
  const struct {
    Kind kind;
    int swatch;
  } cases[] = {{kLeftClick, 15}, {kRightClick, 37}, {kDoubleClick, 72}};
  auto* field = window_.findChild<QLabel*>("colourField");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.swatch);
    GetEditor().HandleSwatchEvent(1);
    const QWidget* swatch = window_.findChild<QWidget*>(QStringLiteral("swatch%1").arg(c.swatch));
    const QPoint at = InWindow(swatch, QPoint(8, 8));
    switch (c.kind) {
      case kLeftClick:
        QTest::mouseClick(Handle(), Qt::LeftButton, {}, at);
        break;
      case kRightClick:
        QTest::mouseClick(Handle(), Qt::RightButton, {}, at);
        break;
      case kDoubleClick:
        QTest::mouseDClick(Handle(), Qt::LeftButton, {}, at);
        break;
    }
    EXPECT_EQ(GetEditor().CurrentColour(), c.swatch - 1);
    const std::uint32_t colour = Palette[c.swatch - 1].colour;
    EXPECT_EQ(field->pixmap().toImage().pixelColor(8, 8),
              QColor(RedOf(colour), GreenOf(colour), BlueOf(colour)));
  }
}

TEST_F(InputTest, DraggingOverASwatchSelectsItsRow) {
  const QWidget* swatch = window_.findChild<QWidget*>("swatch2");
  const QPoint at = InWindow(swatch, QPoint(4, 8));
  QTest::mousePress(Handle(), Qt::LeftButton, {}, at);
  GetEditor().HandleSwatchEvent(1);  // the press selected row 1 too: undo, so only the move can
  QTest::mouseMove(Handle(), at + QPoint(4, 0));
  EXPECT_EQ(GetEditor().CurrentColour(), 1);
  QTest::mouseRelease(Handle(), Qt::LeftButton, {}, at + QPoint(4, 0));
}

}  // namespace
}  // namespace quorvane
