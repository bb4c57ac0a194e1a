// A million mouse moves over the real window's canvas, with a Line preview
// anchored in the "ZX" view: resident memory must stay flat.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QtTest/QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../support/paint_counter.hpp"
#include "tools/shapes.hpp"
#include "ui/qt/canvas_widget.hpp"
#include "ui/qt/main_window.hpp"

namespace quorvane {
namespace {

constexpr long kWarmUpMoves = 10000;
constexpr long kMoves = 1000000;
constexpr long kMovesPerPaint = 16;
constexpr long kAllowedGrowthKiB = 1024;

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Sweeps the canvas and a margin around it, off the edges included, so the
// preview line changes length and direction from move to move.
QPointF PositionOf(long i) {
  return QPointF(-100 + (i * 53) % 712 + 0.25, -100 + (i * 31) % 584 + 0.75);
}

TEST(CanvasSoak, AMillionPreviewMovesKeepResidentMemoryFlat) {
  MainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* canvas = window.findChild<CanvasWidget*>(QStringLiteral("canvas"));
  ASSERT_NE(canvas, nullptr);
  PaintCounter counter;
  canvas->installEventFilter(&counter);

  Editor& editor = window.GetEditor();
  editor.HandleSwatchEvent(41);  // a picture of row 40, then a line of row 12
  editor.Dispatch(kCommandNew);
  editor.HandleSwatchEvent(13);
  editor.Dispatch(kCommandZx);
  editor.Dispatch(kCommandLine);
  // The anchor comes from a real press and release on the widget.
  QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(8 * 16 + 8, 6 * 16 + 8));
  ASSERT_EQ(editor.AnchorCell(), (Cell{8, 6}));
  const Picture before = editor.GetPicture();

  auto move = [&](long i) {
    const QPointF p = PositionOf(i);
    QMouseEvent event(QEvent::MouseMove, p, canvas->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(canvas, &event);
    if (i % kMovesPerPaint == 0) QCoreApplication::processEvents();
  };

  const auto start = std::chrono::steady_clock::now();
  long i = 0;
  for (; i < kWarmUpMoves; ++i) move(i);
  QCoreApplication::processEvents();
  const long warm_kib = ResidentKiB();
  for (; i < kMoves; ++i) move(i);
  QCoreApplication::processEvents();
  const long end_kib = ResidentKiB();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf(
      "[ soak ] %ld moves, %ld paints in %.1f s: VmRSS %ld KiB after %ld moves, %ld KiB "
      "at the end (%+ld KiB, bound %ld KiB)\n",
      kMoves, counter.paints, seconds, warm_kib, kWarmUpMoves, end_kib, end_kib - warm_kib,
      kAllowedGrowthKiB);
  RecordProperty("rss_warm_kib", int(warm_kib));
  RecordProperty("rss_end_kib", int(end_kib));
  ASSERT_GT(warm_kib, 0);
  EXPECT_LT(end_kib - warm_kib, kAllowedGrowthKiB);

  // The moves really were previews, drawn and shown, and left no trace.
  EXPECT_GT(counter.paints, kMoves / kMovesPerPaint / 2);
  EXPECT_EQ(editor.AnchorCell(), (Cell{8, 6}));
  const Picture& after = editor.GetPicture();
  EXPECT_TRUE(std::equal(before.ScreenImage.begin(), before.ScreenImage.begin() + kScreenFileSize,
                         after.ScreenImage.begin()) &&
              std::equal(before.IndexGrid.begin(), before.IndexGrid.begin() + kCellCount,
                         after.IndexGrid.begin()))
      << "a preview stayed in the picture";
  const Cell last = CellAtPoint(PositionOf(kMoves - 1).x(), PositionOf(kMoves - 1).y());
  Picture expected = before;
  DrawLine(expected, 8, 6, std::int16_t(last.column), std::int16_t(last.row));
  RgbImage image;
  RenderImagePass(expected, View::Zx, image);
  EXPECT_TRUE(image.pixels == editor.RenderImage().pixels) << "the last preview is not shown";
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  // Before the QApplication exists: no display is needed or used.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
