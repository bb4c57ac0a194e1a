#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QtTest/QTest>

#include "../tests/support/canvas_click.hpp"
#include "../tests/support/paint_counter.hpp"
#include "ui/qt/canvas_widget.hpp"
#include "ui/qt/main_window.hpp"

namespace quorvane::bench {
namespace {

enum class Moves { NewCell, SameCell };

// One pointer move over the real canvas widget, as the event loop lives it:
// Qt's delivery of the move, the editor's handler (status text, tool step,
// render of the changed cells), then the paint that the move posted, of the
// canvas's changed cells and the status field into the backing store.
void BM_QtCanvasMove(benchmark::State& state, int tool, View view, bool grid, Moves moves) {
  MainWindow window;
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    state.SkipWithError("window not exposed");
    return;
  }
  auto* canvas = window.findChild<CanvasWidget*>(QStringLiteral("canvas"));
  if (canvas == nullptr) {
    state.SkipWithError("no canvas widget");
    return;
  }
  Editor& editor = window.GetEditor();
  if (view == View::Zx) editor.Dispatch(kCommandZx);
  if (grid) editor.Dispatch(kCommandGrid);
  editor.Dispatch(tool);
  if (tool == kCommandLine || tool == kCommandCircle) {
    ClickCanvas(editor, 8, 8);  // the anchor: top left
  }
  // The Pen drags with the left button down and a new colour on every move,
  // so that each move paints a cell as well as moving the cursor box.
  const Qt::MouseButtons buttons = tool == kCommandPen ? Qt::LeftButton : Qt::NoButton;
  const QPointF second = moves == Moves::NewCell ? QPointF(500, 380) : QPointF(263, 203);
  QMouseEvent events[2] = {
      {QEvent::MouseMove, QPointF(260, 200), canvas->mapToGlobal(QPointF(260, 200)), Qt::NoButton,
       buttons, Qt::NoModifier},
      {QEvent::MouseMove, second, canvas->mapToGlobal(second), Qt::NoButton, buttons,
       Qt::NoModifier},
  };
  for (int i = 0; i < 4; ++i) {
    QApplication::sendEvent(canvas, &events[i & 1]);
    QCoreApplication::sendPostedEvents();
  }
  PaintCounter counter;
  canvas->installEventFilter(&counter);
  int i = 0;
  int colour = 0;
  for (auto _ : state) {
    if (tool == kCommandPen) editor.HandleSwatchEvent((colour = (colour + 1) % 72) + 1);
    QApplication::sendEvent(canvas, &events[i ^= 1]);
    QCoreApplication::sendPostedEvents();
  }
  state.counters["paints_per_move"] = double(counter.paints) / double(state.iterations());
}
BENCHMARK_CAPTURE(BM_QtCanvasMove, Pen_ZX_grid, kCommandPen, View::Zx, true, Moves::NewCell)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_QtCanvasMove, LinePreview_ZX_grid, kCommandLine, View::Zx, true,
                  Moves::NewCell)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_QtCanvasMove, Pen_53c, kCommandPen, View::Flat53c, false, Moves::NewCell)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_QtCanvasMove, SameCell_ZX_grid, kCommandLine, View::Zx, true, Moves::SameCell)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvane::bench
