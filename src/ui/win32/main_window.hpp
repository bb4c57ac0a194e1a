#pragma once

#include <array>
#include <string>

#include "ui/editor.hpp"
#include "ui/menus.hpp"
#include "ui/win32/canvas_window.hpp"
#include "ui/win32/win32.hpp"

namespace quorvane {

// The one window of the Windows build: menus, tool strip, canvas, swatches
// and status bar around the Editor, which owns all state. Menu items,
// tool-strip buttons and the Ctrl shortcuts all arrive as WM_COMMAND and
// reach the Editor through Dispatch by their CommandId. Quit, Escape and
// the close box leave the message loop; the program then exits with 0.
class MainWindow final : public Shell {
 public:
  explicit MainWindow(HINSTANCE instance);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Builds and shows the window; false if it could not be made.
  bool Create();
  // The message loop, until Quit, Escape or the close box.
  void Run();

  Editor& GetEditor() { return editor_; }

  // Shell
  void ShowCanvas(const CanvasImage& canvas, std::span<const CellRect> changed) override;
  void ShowColour(int palette_index) override;
  void ShowCellText(std::string_view text) override;
  void ShowMarks(const MenuMarks& marks) override;
  void ShowMessage(std::string_view title, std::string_view text) override;
  FileChoice ChooseFile(FileDialogKind kind, std::string_view title, std::string_view patterns,
                        const std::string& start_folder) override;
  void Quit() override;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK SwatchProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void BuildMenus();
  void BuildShortcuts();
  void BuildToolStrip();
  void BuildStatusBar();
  // Places every control for the current scale and sizes the window to a
  // 640 x 480 client area (before the menu bar takes its share), taller
  // where the menu bar and the status bar leave too little for the swatches.
  void Layout(const RECT* suggested);
  // The client height, menu bar included, that Layout gives the window.
  int ClientHeight();
  void DrawColourField(const DRAWITEMSTRUCT& item);
  // An Escape that a dialog or a menu used, or that is still held from it,
  // must not end the program once the loop polls again.
  static void ForgetEscape();

  HINSTANCE instance_;
  HWND window_ = nullptr;
  HMENU menu_bar_ = nullptr;
  HACCEL shortcuts_ = nullptr;
  HWND tool_strip_ = nullptr;
  HIMAGELIST tool_images_ = nullptr;
  HWND status_bar_ = nullptr;
  std::array<HICON, std::size(kToolStrip)> tool_icons_{};  // resources 200-204, in that order
  std::array<HBRUSH, kPaletteSize> swatch_images_{};       // each swatch's fill
  std::array<HWND, kPaletteSize> swatches_{};
  CanvasWindow canvas_;
  Editor editor_;
  int scale_ = 1;  // device pixels per layout pixel: whole, so the canvas stays sharp
  int shown_colour_ = 0;
  std::wstring shown_cell_text_;  // kept: a buffer for every text, not made anew
  bool quit_ = false;
};

}  // namespace quorvane
