#include "ui/win32/main_window.hpp"

#include <algorithm>

#include "model/palette.hpp"
#include "ui/layout.hpp"
#include "ui/menus.hpp"
#include "ui/win32/dialogs.hpp"

namespace quorvane {

namespace {

constexpr wchar_t kWindowClass[] = L"QuorvaneWindow";
constexpr wchar_t kSwatchClass[] = L"QuorvaneSwatch";
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

constexpr int kCanvasControl = 0;
constexpr int kToolStripControl = 100;
constexpr int kStatusBarControl = 101;

// Icon groups of resources/windows/quorvane.rc: the application's, and the
// tool icons' from here on, one per tool-strip button.
constexpr int kAppIcon = 1;
constexpr int kFirstToolIcon = 200;

// GetAsyncKeyState: the key is down now (the high bit) and was pressed since
// the last call (the low bit).
constexpr SHORT kDownAndPressedSinceLastPoll = static_cast<SHORT>(0x8001);
constexpr int kToolCount = int(std::size(kToolStrip));

// Shortcuts carry their CommandId above this. TranslateAccelerator looks a
// command up in the system menu first, whose separators have the number 0,
// and sends nothing for Ctrl+N's 0 when it finds one.
constexpr WORD kShortcutBase = 0x100;

COLORREF DisplayColour(int palette_index) {
  const std::uint32_t colour = Palette[palette_index].colour;
  return RGB(RedOf(colour), GreenOf(colour), BlueOf(colour));
}

MainWindow* WindowOf(HWND window) {
  return reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Whole device pixels per layout pixel: 1 up to 191 dpi, 2 from 192, ...
int ScaleFor(UINT dpi) { return std::max(1, static_cast<int>(dpi) / USER_DEFAULT_SCREEN_DPI); }

ScreenArea AreaOf(const RECT& rect) {
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// The outer size less the client area's, at this dpi.
SIZE FrameAt(UINT dpi) {
  RECT outer{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&outer, kWindowStyle, FALSE, 0, dpi);
  return {outer.right - outer.left, outer.bottom - outer.top};
}

MONITORINFO InfoOf(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(monitor, &info);
  return info;
}

// The dpi's scale, or a smaller one where that window would not fit the
// monitor's work area (200 % on 1280 x 1024).
int ScaleOn(UINT dpi, HMONITOR monitor) {
  const SIZE frame = FrameAt(dpi);
  return FittingScale(ScaleFor(dpi), AreaOf(InfoOf(monitor).rcWork), frame.cx, frame.cy);
}

}  // namespace

MainWindow::MainWindow(HINSTANCE instance) : instance_(instance), editor_(*this) {}

MainWindow::~MainWindow() {
  for (HICON icon : tool_icons_)
    if (icon) DestroyIcon(icon);
  if (window_) DestroyWindow(window_);
  for (HBRUSH brush : swatch_images_)
    if (brush) DeleteObject(brush);
  if (tool_images_) ImageList_Destroy(tool_images_);
  if (shortcuts_) DestroyAcceleratorTable(shortcuts_);
}

bool MainWindow::Create() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &MainWindow::Procedure;
  window_class.hInstance = instance_;
  window_class.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(kAppIcon));
  window_class.hIconSm = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(kAppIcon),
                                                       IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                       GetSystemMetrics(SM_CYSMICON), 0));
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kWindowClass;
  RegisterClassExW(&window_class);

  WNDCLASSEXW swatch_class{};
  swatch_class.cbSize = sizeof swatch_class;
  swatch_class.lpfnWndProc = &MainWindow::SwatchProcedure;
  swatch_class.hInstance = instance_;
  swatch_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  swatch_class.lpszClassName = kSwatchClass;
  RegisterClassExW(&swatch_class);
  CanvasWindow::RegisterClass(instance_);

  // Made hidden at the default place; Layout sizes and centres it for the
  // monitor's scale before it is shown.
  window_ =
      CreateWindowExW(0, kWindowClass, L"Quorvane", kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                      kClientWidth, kClientHeight, nullptr, nullptr, instance_, this);
  if (window_ == nullptr) return false;
  scale_ = ScaleOn(GetDpiForWindow(window_), MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY));

  canvas_.Create(window_, kCanvasControl, instance_);
  canvas_.SetHandler([this](const CanvasEvent& event) { editor_.HandleCanvasEvent(event); });
  canvas_.SetCaptureLost([this] { editor_.CancelPress(); });
  for (int i = 0; i < kPaletteSize; ++i) {
    swatch_images_[i] = CreateSolidBrush(DisplayColour(i));
    swatches_[i] = CreateWindowExW(
        0, kSwatchClass, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, kSwatchSize, kSwatchSize, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(i + 1)), instance_, nullptr);
    SetWindowLongPtrW(swatches_[i], GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  BuildMenus();
  BuildShortcuts();
  BuildToolStrip();
  BuildStatusBar();
  Layout(nullptr);

  editor_.Start();
  ShowWindow(window_, SW_SHOWNORMAL);
  SetForegroundWindow(window_);
  UpdateWindow(window_);
  return true;
}

void MainWindow::BuildMenus() {
  menu_bar_ = CreateMenu();
  if (menu_bar_ == nullptr) return;
  for (const Menu& menu : kMenus) {
    HMENU popup = CreatePopupMenu();
    for (const MenuItem& item : menu.items) {
      if (item.text.empty())
        AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
      else
        AppendMenuW(popup, MF_STRING, static_cast<UINT_PTR>(item.command),
                    Utf16(item.text).c_str());
    }
    AppendMenuW(menu_bar_, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), Utf16(menu.title).c_str());
  }
  // Attached after the window is made: the bar takes its height out of the
  // 640 x 480 client area.
  SetMenu(window_, menu_bar_);
}

void MainWindow::BuildShortcuts() {
  // A letter's virtual-key code is its upper-case ASCII code.
  std::array<ACCEL, std::size(kShortcuts)> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i)
    keys[i] = ACCEL{static_cast<BYTE>(FCONTROL | FVIRTKEY), static_cast<WORD>(kShortcuts[i].key),
                    static_cast<WORD>(kShortcutBase + kShortcuts[i].command)};
  shortcuts_ = CreateAcceleratorTableW(keys.data(), static_cast<int>(keys.size()));
}

void MainWindow::BuildToolStrip() {
  for (int i = 0; i < kToolCount; ++i)
    tool_icons_[i] = LoadIconW(instance_, MAKEINTRESOURCEW(kFirstToolIcon + i));

  // Made as narrow as the column and left at the size it is given: a strip
  // that took the parent's width would lay the buttons out in one row again
  // whatever TB_SETROWS asked for (Wine's toolbar does).
  tool_strip_ = CreateWindowExW(
      0, TOOLBARCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | CCS_NORESIZE, 0, 0,
      kToolStripWidth * scale_, 0, window_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kToolStripControl)), instance_, nullptr);
  if (tool_strip_ == nullptr) return;
  const int size = kSwatchSize * scale_;
  tool_images_ = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, kToolCount, 0);
  std::array<TBBUTTON, kToolCount> buttons{};
  for (int i = 0; i < kToolCount; ++i) {
    const int icon = kToolStrip[i].resource - kFirstToolIcon;
    buttons[i].iBitmap = ImageList_AddIcon(tool_images_, tool_icons_[icon]);
    buttons[i].idCommand = kToolStrip[i].command;
    buttons[i].fsState = TBSTATE_ENABLED;
    buttons[i].fsStyle = BTNS_BUTTON;
  }
  SendMessageW(tool_strip_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  SendMessageW(tool_strip_, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(tool_images_));
  SendMessageW(tool_strip_, TB_ADDBUTTONSW, kToolCount, reinterpret_cast<LPARAM>(buttons.data()));

  // One column at the top-left corner: wrapping, not glued to the parent's
  // top edge, no divider line; six rows asked for five buttons gives each
  // its own row.
  const LONG style = GetWindowLongW(tool_strip_, GWL_STYLE);
  SetWindowLongW(tool_strip_, GWL_STYLE,
                 style | TBSTYLE_WRAPABLE | CCS_NOPARENTALIGN | CCS_NODIVIDER);
  RECT bounds{};
  SendMessageW(tool_strip_, TB_SETROWS, MAKEWPARAM(6, TRUE), reinterpret_cast<LPARAM>(&bounds));
  SetWindowPos(tool_strip_, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void MainWindow::BuildStatusBar() {
  status_bar_ = CreateWindowExW(
      0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusBarControl)), instance_, nullptr);
}

int MainWindow::ClientHeight() {
  const int s = scale_;
  const SIZE frame = FrameAt(GetDpiForWindow(window_));
  // Measured at the 640 x 480 size: the menu bar takes its height (at this
  // width, one line) out of the client area, and the status bar takes the
  // height of its font.
  SetWindowPos(window_, nullptr, 0, 0, kClientWidth * s + frame.cx, kClientHeight * s + frame.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT client{};
  GetClientRect(window_, &client);
  const int menu_height = kClientHeight * s - (client.bottom - client.top);
  int status_height = 0;
  if (status_bar_) {
    SendMessageW(status_bar_, WM_SIZE, 0, 0);
    RECT bar{};
    GetWindowRect(status_bar_, &bar);
    status_height = bar.bottom - bar.top;
  }
  return ClientHeightFor(s, menu_height, status_height);
}

void MainWindow::Layout(const RECT* suggested) {
  const int s = scale_;
  const SIZE frame = FrameAt(GetDpiForWindow(window_));
  const int width = kClientWidth * s + frame.cx;
  // Taller than 640 x 480 where the bars, which grow with the system's font
  // while the layout keeps its scale, would cover the lower swatch row.
  const int height = ClientHeight() + frame.cy;
  WindowPlace place{0, 0};
  if (suggested) {
    place = {suggested->left, suggested->top};
  } else {
    // Centred on the monitor the window opens on, by its outer size, and
    // kept inside its work area.
    const MONITORINFO monitor = InfoOf(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY));
    place = PlaceWindow(AreaOf(monitor.rcMonitor), AreaOf(monitor.rcWork), width, height);
  }
  SetWindowPos(window_, nullptr, place.left, place.top, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);

  SetWindowPos(canvas_.Handle(), nullptr, kCanvasLeft * s, 0, kImageWidth * s, kImageHeight * s,
               SWP_NOZORDER | SWP_NOACTIVATE);
  canvas_.SetScale(s);
  for (int i = 0; i < kPaletteSize; ++i) {
    SetWindowPos(swatches_[i], nullptr, (i % kSwatchesPerRow) * kSwatchPitch * s,
                 ((i / kSwatchesPerRow) * kSwatchPitch + kSwatchTop) * s, kSwatchSize * s,
                 kSwatchSize * s, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(swatches_[i], nullptr, FALSE);
  }
  if (status_bar_) {
    // The bar places itself at the bottom when told the parent's size changed.
    SendMessageW(status_bar_, WM_SIZE, 0, 0);
    int edges[] = {kColourFieldWidth * s, (kColourFieldWidth + kCellFieldWidth) * s};
    SendMessageW(status_bar_, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(edges));
    SendMessageW(status_bar_, SB_SETTEXTW, 0 | SBT_OWNERDRAW | SBT_POPOUT, 0);
  }
}

void MainWindow::Run() {
  MSG message;
  while (!quit_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Escape pressed since the last poll and still down ends the program
    // before the message that woke the loop is handled.
    if (GetAsyncKeyState(VK_ESCAPE) == kDownAndPressedSinceLastPoll) break;
    // The poll can miss a press it saw between two messages, or see it
    // ahead of earlier input still queued; the key message comes in order.
    if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE &&
        (message.lParam & (1 << 30)) == 0)
      break;
    if (shortcuts_ && TranslateAcceleratorW(window_, shortcuts_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void MainWindow::ForgetEscape() { GetAsyncKeyState(VK_ESCAPE); }

LRESULT CALLBACK MainWindow::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->window_ = window;
  }
  MainWindow* self = WindowOf(window);
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->OnMessage(message, wparam, lparam);
}

LRESULT MainWindow::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      // Menu items, accelerators and tool-strip buttons alike; other
      // controls' notices carry a control id, not a command.
      if (lparam == 0 && HIWORD(wparam) == 1 && LOWORD(wparam) >= kShortcutBase)
        editor_.Dispatch(LOWORD(wparam) - kShortcutBase);
      else if (lparam == 0 || reinterpret_cast<HWND>(lparam) == tool_strip_)
        editor_.Dispatch(LOWORD(wparam));
      return 0;
    case WM_CLOSE:
      // The window does not close itself: ending the program is the loop's.
      Quit();
      return 0;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (item->hwndItem == status_bar_) {
        DrawColourField(*item);
        return TRUE;
      }
      break;
    }
    case WM_MOUSEWHEEL:
      canvas_.WheelAt(POINT{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))},
                      GET_KEYSTATE_WPARAM(wparam));
      return 0;
    case WM_EXITMENULOOP:
      ForgetEscape();
      break;
    case WM_DPICHANGED:
      scale_ = ScaleOn(HIWORD(wparam), MonitorFromRect(reinterpret_cast<const RECT*>(lparam),
                                                       MONITOR_DEFAULTTONEAREST));
      Layout(reinterpret_cast<const RECT*>(lparam));
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

LRESULT CALLBACK MainWindow::SwatchProcedure(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
  MainWindow* self = WindowOf(window);
  const int swatch = GetDlgCtrlID(window);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT area;
      GetClientRect(window, &area);
      if (self && swatch >= 1 && swatch <= kPaletteSize)
        FillRect(dc, &area, self->swatch_images_[swatch - 1]);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // Held until release, so that a drag keeps reporting to this swatch.
      SetCapture(window);
      if (self) self->editor_.HandleSwatchEvent(swatch);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      if ((wparam & (MK_LBUTTON | MK_RBUTTON)) == 0 && GetCapture() == window) ReleaseCapture();
      if (self) self->editor_.HandleSwatchEvent(swatch);
      return 0;
    case WM_MOUSEMOVE:
      if ((wparam & (MK_LBUTTON | MK_RBUTTON)) && self) self->editor_.HandleSwatchEvent(swatch);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

void MainWindow::DrawColourField(const DRAWITEMSTRUCT& item) {
  // The image aligned to the field's right edge, centred vertically, cut to
  // the field.
  const int size = kSwatchSize * scale_;
  const RECT& field = item.rcItem;
  const int top = field.top + (field.bottom - field.top - size) / 2;
  const RECT image{field.right - size, top, field.right, top + size};
  const int saved = SaveDC(item.hDC);
  IntersectClipRect(item.hDC, field.left, field.top, field.right, field.bottom);
  FillRect(item.hDC, &image, swatch_images_[shown_colour_]);
  RestoreDC(item.hDC, saved);
}

void MainWindow::ShowCanvas(const CanvasImage& canvas, std::span<const CellRect> changed) {
  canvas_.ShowCanvas(canvas, changed);
}

void MainWindow::ShowColour(int palette_index) {
  if (palette_index < 0 || palette_index >= kPaletteSize || status_bar_ == nullptr) return;
  shown_colour_ = palette_index;
  SendMessageW(status_bar_, SB_SETTEXTW, 0 | SBT_OWNERDRAW | SBT_POPOUT, palette_index);
}

void MainWindow::ShowCellText(std::string_view text) {
  if (status_bar_ == nullptr) return;
  // The texts are digits, '-' and ':', so each char is its own UTF-16 unit.
  shown_cell_text_.assign(text.begin(), text.end());
  SendMessageW(status_bar_, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(shown_cell_text_.c_str()));
}

void MainWindow::ShowMarks(const MenuMarks& marks) {
  if (menu_bar_ == nullptr) return;
  for (const Menu& menu : kMenus) {
    const std::span<const MenuItem> items = menu.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const MenuItem& item = items[i];
      if (item.kind == MenuItemKind::Check) {
        CheckMenuItem(menu_bar_, item.command,
                      MF_BYCOMMAND | (marks[item.command] ? MF_CHECKED : MF_UNCHECKED));
      } else if (item.kind == MenuItemKind::Radio) {
        // One group: this item and the radio items right after it.
        std::size_t last = i;
        int marked = -1;
        for (; last < items.size() && items[last].kind == MenuItemKind::Radio; ++last)
          if (marks[items[last].command]) marked = items[last].command;
        if (marked >= 0)
          CheckMenuRadioItem(menu_bar_, item.command, items[last - 1].command, marked,
                             MF_BYCOMMAND);
        i = last - 1;
      }
    }
  }
}

void MainWindow::ShowMessage(std::string_view title, std::string_view text) {
  ShowMessageBox(window_, title, text);
  ForgetEscape();
}

FileChoice MainWindow::ChooseFile(FileDialogKind kind, std::string_view title,
                                  std::string_view patterns, const std::string& start_folder) {
  FileChoice choice = RunFileDialog(window_, kind, title, patterns, start_folder);
  ForgetEscape();
  return choice;
}

void MainWindow::Quit() { quit_ = true; }

}  // namespace quorvane
