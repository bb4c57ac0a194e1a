#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QtTest/QTest>

#include "ui/qt/canvas_widget.hpp"
#include "ui/qt/main_window.hpp"

namespace quorvane::bench {
namespace {

// One pointer move over the real canvas widget: Qt's event delivery, the
// editor's handler (status text, tool step, render) and the widget's paint
// of the new frame into the backing store.
void BM_QtCanvasMove(benchmark::State& state, int tool, View view, bool grid) {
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
    editor.HandleCanvasEvent({CanvasEventKind::Click, 8, 8, 0});  // the anchor: top left
  }
  // Made once: two positions cells apart, so every move shows a new frame.
  QMouseEvent moves[2] = {
      {QEvent::MouseMove, QPointF(500, 380), canvas->mapToGlobal(QPointF(500, 380)), Qt::NoButton,
       Qt::NoButton, Qt::NoModifier},
      {QEvent::MouseMove, QPointF(260, 200), canvas->mapToGlobal(QPointF(260, 200)), Qt::NoButton,
       Qt::NoButton, Qt::NoModifier},
  };
  int i = 0;
  for (auto _ : state) {
    QApplication::sendEvent(canvas, &moves[i ^= 1]);
    canvas->repaint();
  }
}
BENCHMARK_CAPTURE(BM_QtCanvasMove, Pen_53c, kCommandPen, View::Flat53c, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_QtCanvasMove, LinePreview_ZX_grid, kCommandLine, View::Zx, true)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvane::bench
