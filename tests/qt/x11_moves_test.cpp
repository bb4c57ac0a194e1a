// On the xcb platform under Xvfb, with real pointer input: moves that pile up
// while the program is busy each reach the canvas and each is rendered. The
// test makes the backlog itself, deterministically: the UI thread waits while
// xdotool moves the pointer, so every move is queued before any is handled.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../support/canvas_click.hpp"
#include "qt_support.hpp"
#include "tools/shapes.hpp"
#include "ui/qt/canvas_widget.hpp"

namespace quorvane {
namespace {

// Lets the canvas handle each move, then compares what the editor drew with
// a full render of that move's preview.
class EveryMove : public QObject {
 public:
  EveryMove(MainWindow& window, Cell anchor) : window_(window), anchor_(anchor) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseMove) return false;
    static_cast<QObject*>(watched)->event(event);
    const QPointF p = static_cast<QMouseEvent*>(event)->position();
    const Editor& editor = window_.GetEditor();
    Picture drawn = editor.GetPicture();
    const Cell end = CellAtPoint(p.x(), p.y());
    DrawLine(drawn, std::int16_t(anchor_.column), std::int16_t(anchor_.row),
             std::int16_t(end.column), std::int16_t(end.row));
    RenderImagePass(drawn, editor.ViewMode(), *image_);
    cells.push_back(end);
    if (!(image_->pixels == editor.RenderImage().pixels)) ++wrong;
    return true;
  }

  std::vector<Cell> cells;  // of the moves, in the order they came
  int wrong = 0;            // moves whose render was not their own preview

 private:
  MainWindow& window_;
  Cell anchor_;
  std::unique_ptr<RgbImage> image_ = std::make_unique<RgbImage>();
};

TEST(X11Moves, ABacklogOfMovesIsHandledMoveByMoveNoneMerged) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  MainWindow window;
  qt_test::ShowAndActivate(window);
  EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents))
      << "the xcb plugin merges moves again";
  auto* canvas = window.findChild<CanvasWidget*>(QStringLiteral("canvas"));
  ASSERT_NE(canvas, nullptr);
  Editor& editor = window.GetEditor();
  editor.HandleSwatchEvent(16);
  editor.Dispatch(kCommandLine);
  ClickCanvas(editor, 8, 16 * 12 + 8);
  ASSERT_TRUE(editor.AnchorCell().has_value());

  // Along row 12 and back up column 31, one move per cell.
  std::vector<Cell> path;
  for (int column = 1; column < kColumns; ++column) path.push_back({column, 12});
  for (int row = 11; row >= 0; --row) path.push_back({31, row});
  std::string command = "xdotool";
  for (Cell c : path) {
    const QPoint at = canvas->mapToGlobal(qt_test::CellCentre(c.column, c.row));
    command += " mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y());
  }
  EveryMove every(window, *editor.AnchorCell());
  canvas->installEventFilter(&every);
  ASSERT_EQ(std::system(command.c_str()), 0) << command;  // the UI thread waits meanwhile
  // All the moves are in the X queue now; let them come.
  QTest::qWait(200);
  for (int i = 0; i < 50 && every.cells.size() < path.size(); ++i) QTest::qWait(100);

  EXPECT_EQ(every.cells, path);
  EXPECT_EQ(every.wrong, 0);
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
