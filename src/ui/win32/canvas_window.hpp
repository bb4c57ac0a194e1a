#pragma once

#include <functional>
#include <span>
#include <vector>

#include "ui/editor.hpp"
#include "ui/win32/win32.hpp"

namespace quorvane {

// The canvas control: shows the editor's canvas buffer at a whole-pixel
// scale and turns the mouse messages into CanvasEvents, one for each
// message, none merged or skipped. A button pressed here captures the mouse
// until every button is up, so moves and releases outside arrive too, with
// positions off the canvas.
class CanvasWindow {
 public:
  using Handler = std::function<void(const CanvasEvent&)>;

  // Registers the window class once per process.
  static void RegisterClass(HINSTANCE instance);

  CanvasWindow() = default;
  CanvasWindow(const CanvasWindow&) = delete;
  CanvasWindow& operator=(const CanvasWindow&) = delete;

  bool Create(HWND parent, int control_id, HINSTANCE instance);
  HWND Handle() const { return window_; }
  void SetHandler(Handler handler) { handler_ = std::move(handler); }
  // Called when the mouse is taken away while the canvas holds it.
  void SetCaptureLost(std::function<void()> lost) { cancel_press_ = std::move(lost); }
  // Device pixels per canvas pixel; repaints everything.
  void SetScale(int scale);

  // The buffer must outlive the window; only the changed cells are repainted.
  void ShowCanvas(const CanvasImage& canvas, std::span<const CellRect> changed);
  // A wheel turn, in screen coordinates, reaches the canvas when over it.
  void WheelAt(POINT screen_point, WPARAM key_state);

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void Paint();
  void Send(CanvasEventKind kind, int x, int y, unsigned buttons, unsigned button = 0);

  HWND window_ = nullptr;
  Handler handler_;
  std::function<void()> cancel_press_;
  const CanvasImage* canvas_ = nullptr;
  BITMAPINFO bitmap_info_{};
  std::vector<char> region_data_;  // reused by every paint
  int scale_ = 1;
  POINT last_position_{};
  bool tracking_leave_ = false;  // inside, a leave notice asked for
  bool releasing_ = false;       // letting the mouse go on a release
};

}  // namespace quorvane
