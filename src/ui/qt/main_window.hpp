#pragma once

#include <QMainWindow>
#include <QPixmap>
#include <QTemporaryDir>
#include <array>
#include <memory>

#include "ui/editor.hpp"

class QAction;
class QLabel;
class QToolBar;

namespace quorvane {

class CanvasWidget;

// The one window: menus, tool strip, canvas, swatches and status bar around
// the Editor, which owns all state. Every command, from the menu, the tool
// strip or a shortcut, reaches the Editor through Dispatch by its CommandId.
// Quit, Escape and the close box end the event loop with code 0.
class MainWindow final : public QMainWindow, public Shell {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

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

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* AddCommand(QWidget* owner, const QString& text, int command, bool checkable);
  void OnCommand(QAction* action);
  void BuildMenus();
  void BuildShortcuts();
  void BuildToolStrip(QWidget* central);
  void BuildStatusBar();
  void CentreOnScreen();

  // The file dialogs' settings, for this run only; made with the first dialog.
  std::unique_ptr<QTemporaryDir> settings_dir_;
  Editor editor_;
  CanvasWidget* canvas_ = nullptr;
  std::array<QPixmap, kPaletteSize> swatch_images_;
  std::array<QAction*, kCommandCount> menu_actions_{};  // by CommandId; 7 stays empty
  QToolBar* tool_strip_ = nullptr;
  QLabel* colour_field_ = nullptr;
  QLabel* cell_field_ = nullptr;
  bool centred_with_frame_ = false;
};

}  // namespace quorvane
