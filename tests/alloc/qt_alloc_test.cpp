#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../support/canvas_click.hpp"
#include "allocation_count.hpp"
#include "ui/qt/canvas_widget.hpp"
#include "ui/qt/main_window.hpp"

namespace quorvane {
namespace {

using alloc_test::AllocationCount;
using alloc_test::AllocationsDuring;

constexpr int kMoves = 200;

// Moves of an anchored Line over the real canvas in the "ZX" view with the
// grid: the dearest frame there is. Qt's paint engine allocates on its own
// account, so these tests print the counts (and record them in the XML
// output) and hold the path to what must not happen: memory that piles up.
class QtCanvasMoves : public ::testing::Test {
 protected:
  void SetUp() override {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    canvas = window.findChild<CanvasWidget*>(QStringLiteral("canvas"));
    ASSERT_NE(canvas, nullptr);
    Editor& editor = window.GetEditor();
    editor.Dispatch(kCommandZx);
    editor.Dispatch(kCommandGrid);
    editor.HandleSwatchEvent(15);
    editor.Dispatch(kCommandLine);
    ClickCanvas(editor, 8, 8);
    ASSERT_TRUE(editor.AnchorCell().has_value());
    // Lets Qt finish the one-time set-up of its paint path first.
    for (int i = 0; i < 10; ++i) MoveAndPaint(i % 2);
  }

  void Move(int which) { QApplication::sendEvent(canvas, &moves[which]); }
  // As the event loop has it: the move, then what it posted, which paints
  // the canvas and the status field.
  void MoveAndPaint(int which) {
    Move(which);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  static QMouseEvent MoveTo(QWidget* widget, QPointF p) {
    return QMouseEvent(QEvent::MouseMove, p, widget->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
  }

  static void Report(const std::string& what, AllocationCount count) {
    std::printf("[ allocations ] %s: %.1f operator new + %.1f malloc a move, largest %ld bytes\n",
                what.c_str(), double(count.operator_new) / kMoves, double(count.malloc) / kMoves,
                count.largest);
    RecordProperty(what + ", operator new in " + std::to_string(kMoves) + " moves",
                   int(count.operator_new));
    RecordProperty(what + ", malloc in " + std::to_string(kMoves) + " moves", int(count.malloc));
  }

  MainWindow window;
  CanvasWidget* canvas = nullptr;
  // Made once, outside the counting: points two cells apart, and a second
  // point in the cell of the first.
  QMouseEvent moves[3] = {MoveTo(&window, {300, 200}), MoveTo(&window, {60, 340}),
                          MoveTo(&window, {301, 201})};
};

TEST_F(QtCanvasMoves, MovesAndPaintsDoNotPileUpMemory) {
  const AllocationCount count = AllocationsDuring([&] {
    for (int i = 0; i < kMoves; ++i) MoveAndPaint(i % 2);
  });
  Report("move and paint", count);
  EXPECT_GT(count.Total(), 0) << "the counter saw no paint at all";
  // Neither our widget nor Qt copies or converts a whole frame per move.
  EXPECT_LT(count.largest, 64 * 1024);

  // Qt frees some of a paint's memory a little later, from its worker
  // threads, so single readings wander; the least of a few is steady.
  // Caches that fill for good have done so in the moves above.
  auto settled_heap = [&] {
    long least = alloc_test::LiveBytes();
    for (int sample = 0; sample < 8; ++sample) {
      for (int i = 0; i < 50; ++i) MoveAndPaint(i % 2);
      least = std::min(least, alloc_test::LiveBytes());
    }
    return least;
  };
  constexpr int kLongRun = 12000;
  const long before = settled_heap();
  for (int i = 0; i < kLongRun; ++i) MoveAndPaint(i % 2);
  const long growth = settled_heap() - before;
  std::printf("[ allocations ] heap in use grew by %ld bytes over %d more moves\n", growth,
              kLongRun);
  // Some 20-35 KiB come once, whatever the length of the run (Qt's worker
  // threads); a move that kept even 8 bytes would add 96 KiB.
  EXPECT_LT(growth, 96 * 1024);
}

// Where the allocations come from, printed for the record: the handler alone
// (status text and render), within one cell and across cells, and the paint.
TEST_F(QtCanvasMoves, AllocationsByStage) {
  const AllocationCount same_cell = AllocationsDuring([&] {
    for (int i = 0; i < kMoves; ++i) Move(i % 2 ? 0 : 2);
  });
  const AllocationCount new_cell = AllocationsDuring([&] {
    for (int i = 0; i < kMoves; ++i) Move(i % 2);
  });
  const AllocationCount paint = AllocationsDuring([&] {
    for (int i = 0; i < kMoves; ++i) canvas->repaint();
  });
  Report("handler, same cell", same_cell);
  Report("handler, new cell", new_cell);
  Report("paint", paint);
  // The handler's share is the status label's text and the region to
  // repaint at most: a few small blocks, never an image or a growing buffer.
  for (const AllocationCount& handler : {same_cell, new_cell}) {
    EXPECT_LE(handler.Total(), 8 * kMoves);
    EXPECT_LT(handler.largest, 1024);
  }
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  // Before the QApplication exists: no display is needed or used.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
