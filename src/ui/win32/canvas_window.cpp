#include "ui/win32/canvas_window.hpp"

#include <windowsx.h>

#include <algorithm>

namespace quorvane {

namespace {

constexpr wchar_t kClassName[] = L"QuorvaneCanvas";

// MK_LBUTTON and MK_RBUTTON are the CanvasEvent bits already; middle moves.
unsigned ButtonBits(WPARAM key_state) {
  unsigned bits = 0;
  if (key_state & MK_LBUTTON) bits |= kLeftButton;
  if (key_state & MK_RBUTTON) bits |= kRightButton;
  if (key_state & MK_MBUTTON) bits |= kMiddleButton;
  return bits;
}

// The button a press or release message is about.
unsigned ButtonOf(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      return kLeftButton;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return kRightButton;
    default:
      return kMiddleButton;
  }
}

// The buttons held now, for messages that carry no key state.
unsigned HeldButtons() {
  // The physical left button, even when the buttons are swapped.
  const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
  unsigned bits = 0;
  if (GetKeyState(swapped ? VK_RBUTTON : VK_LBUTTON) < 0) bits |= kLeftButton;
  if (GetKeyState(swapped ? VK_LBUTTON : VK_RBUTTON) < 0) bits |= kRightButton;
  if (GetKeyState(VK_MBUTTON) < 0) bits |= kMiddleButton;
  return bits;
}

}  // namespace

void CanvasWindow::RegisterClass(HINSTANCE instance) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &CanvasWindow::Procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = kClassName;
  // No background brush and no double clicks: every paint covers what it is
  // asked to, and a second press is a press like the first.
  RegisterClassExW(&window_class);
}

bool CanvasWindow::Create(HWND parent, int control_id, HINSTANCE instance) {
  bitmap_info_.bmiHeader.biSize = sizeof bitmap_info_.bmiHeader;
  bitmap_info_.bmiHeader.biWidth = kImageWidth;
  bitmap_info_.bmiHeader.biHeight = -kImageHeight;  // top row first, as the buffer
  bitmap_info_.bmiHeader.biPlanes = 1;
  bitmap_info_.bmiHeader.biBitCount = 32;
  bitmap_info_.bmiHeader.biCompression = BI_RGB;
  window_ =
      CreateWindowExW(0, kClassName, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                      kImageWidth, kImageHeight, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(control_id)), instance, this);
  return window_ != nullptr;
}

void CanvasWindow::SetScale(int scale) {
  scale_ = std::max(1, scale);
  if (window_) InvalidateRect(window_, nullptr, FALSE);
}

void CanvasWindow::ShowCanvas(const CanvasImage& canvas, std::span<const CellRect> changed) {
  if (canvas_ != &canvas) {
    canvas_ = &canvas;
    InvalidateRect(window_, nullptr, FALSE);
    return;
  }
  // The system gathers these into one update region; moves handled before
  // the next paint all show in it.
  const int cell = kCellPixels * scale_;
  for (const CellRect& r : changed) {
    const RECT area{r.column * cell, r.row * cell, (r.column + r.columns) * cell,
                    (r.row + r.rows) * cell};
    InvalidateRect(window_, &area, FALSE);
  }
}

void CanvasWindow::WheelAt(POINT screen_point, WPARAM key_state) {
  POINT p = screen_point;
  ScreenToClient(window_, &p);
  if (p.x < 0 || p.y < 0 || p.x >= kImageWidth * scale_ || p.y >= kImageHeight * scale_) return;
  Send(CanvasEventKind::Wheel, p.x, p.y, ButtonBits(key_state));
}

LRESULT CALLBACK CanvasWindow::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<CanvasWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->window_ = window;
  }
  auto* self = reinterpret_cast<CanvasWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->OnMessage(message, wparam, lparam);
}

LRESULT CanvasWindow::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  const int x = GET_X_LPARAM(lparam);
  const int y = GET_Y_LPARAM(lparam);
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEMOVE:
      if (!tracking_leave_) {
        // Windows has no enter message: the first move inside stands for
        // it, and is then a move like every other.
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window_, 0};
        tracking_leave_ = TrackMouseEvent(&track) != FALSE;
        Send(CanvasEventKind::Enter, x, y, ButtonBits(wparam));
      }
      Send(CanvasEventKind::Move, x, y, ButtonBits(wparam));
      return 0;
    case WM_MOUSELEAVE:
      tracking_leave_ = false;
      Send(CanvasEventKind::Leave, last_position_.x, last_position_.y, HeldButtons());
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      SetCapture(window_);
      Send(CanvasEventKind::Press, x, y, ButtonBits(wparam), ButtonOf(message));
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      const unsigned buttons = ButtonBits(wparam);
      // Let go before the handler runs: a click may open a modal box. This
      // loss of the mouse is the release's own, no press is void by it.
      if (buttons == 0 && GetCapture() == window_) {
        releasing_ = true;
        ReleaseCapture();
        releasing_ = false;
      }
      Send(CanvasEventKind::Release, x, y, buttons, ButtonOf(message));
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Taken away (a message box, another program): the release will not
      // come here, so it can make no click.
      if (reinterpret_cast<HWND>(lparam) != window_ && !releasing_ && cancel_press_)
        cancel_press_();
      return 0;
    default:
      return DefWindowProcW(window_, message, wparam, lparam);
  }
}

void CanvasWindow::Paint() {
  // The rectangles to paint, read before BeginPaint validates them.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  const bool have_region = GetUpdateRgn(window_, region, FALSE) != ERROR;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window_, &paint);
  if (canvas_ == nullptr) {
    FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  } else {
    const RECT* rects = &paint.rcPaint;
    DWORD count = 1;
    if (have_region) {
      const DWORD size = GetRegionData(region, 0, nullptr);
      if (size > region_data_.size()) region_data_.resize(size);
      if (size != 0 &&
          GetRegionData(region, size, reinterpret_cast<RGNDATA*>(region_data_.data()))) {
        const auto* data = reinterpret_cast<const RGNDATA*>(region_data_.data());
        rects = reinterpret_cast<const RECT*>(data->Buffer);
        count = data->rdh.nCount;
      }
    }
    // Every canvas pixel becomes a square of scale x scale device pixels,
    // never a blend of neighbours.
    SetStretchBltMode(dc, COLORONCOLOR);
    for (DWORD i = 0; i < count; ++i) {
      const int left = std::clamp<int>(rects[i].left / scale_, 0, kImageWidth);
      const int top = std::clamp<int>(rects[i].top / scale_, 0, kImageHeight);
      const int right = std::clamp<int>((rects[i].right + scale_ - 1) / scale_, 0, kImageWidth);
      const int bottom = std::clamp<int>((rects[i].bottom + scale_ - 1) / scale_, 0, kImageHeight);
      if (right <= left || bottom <= top) continue;
      // The source is handed over as a DIB of just these rows, read from
      // its first: where a top-down DIB's source rows are counted from
      // differs between GDI versions (Wine counts from the bottom).
      BITMAPINFO rows = bitmap_info_;
      rows.bmiHeader.biHeight = -(bottom - top);
      StretchDIBits(dc, left * scale_, top * scale_, (right - left) * scale_,
                    (bottom - top) * scale_, left, 0, right - left, bottom - top,
                    canvas_->pixels.data() + std::size_t(top) * kImageWidth, &rows, DIB_RGB_COLORS,
                    SRCCOPY);
    }
  }
  EndPaint(window_, &paint);
  DeleteObject(region);
}

void CanvasWindow::Send(CanvasEventKind kind, int x, int y, unsigned buttons, unsigned button) {
  last_position_ = POINT{x, y};
  if (handler_)
    handler_(CanvasEvent{kind, double(x) / scale_, double(y) / scale_, buttons, button});
}

}  // namespace quorvane
