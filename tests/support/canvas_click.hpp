#pragma once

#include "ui/editor.hpp"

namespace quorvane {

// A left press and its release at one canvas position: what every shell
// reports for a click, which the Editor makes of the two.
inline void ClickCanvas(Editor& editor, double x, double y) {
  editor.HandleCanvasEvent({CanvasEventKind::Press, x, y, kLeftButton, kLeftButton});
  editor.HandleCanvasEvent({CanvasEventKind::Release, x, y, 0, kLeftButton});
}

}  // namespace quorvane
