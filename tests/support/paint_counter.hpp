#pragma once

#include <QEvent>
#include <QObject>

namespace quorvane {

// Counts the paint events of the widgets it is installed on, to show that
// moves were drawn.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  long paints = 0;
};

}  // namespace quorvane
