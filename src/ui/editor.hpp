#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/image_export.hpp"
#include "files/save.hpp"
#include "model/picture.hpp"
#include "render/render.hpp"

namespace quorvane {

// Numbers shared by menu items, tool-strip buttons and shortcuts. 7 is unused.
enum CommandId : int {
  kCommandNew = 0,
  kCommandOpen = 1,
  kCommandSave = 2,
  kCommandQuit = 3,
  kCommandZx = 4,
  kCommand53c = 5,
  kCommandGrid = 6,
  kCommandPen = 8,
  kCommandPickColor = 9,
  kCommandLine = 10,
  kCommandFill = 11,
  kCommandCircle = 12,
};

enum class CanvasEventKind {
  Move,   // the pointer moved (also outside the canvas while a button pressed on it is held)
  Click,  // left button released inside the canvas after a left press on it
  Other,  // anything else: enter, leave, presses, other releases, wheel ... (status text only)
};

inline constexpr unsigned kLeftButton = 1;
inline constexpr unsigned kRightButton = 2;
inline constexpr unsigned kMiddleButton = 4;

// A canvas event as the toolkit reports it: position in canvas pixels.
struct CanvasEvent {
  CanvasEventKind kind = CanvasEventKind::Other;
  double x = 0;
  double y = 0;
  unsigned buttons = 0;  // kLeftButton | kRightButton | kMiddleButton
};

enum class FileDialogKind { Open, Save };

// What a file dialog gave back; an empty path means it was cancelled.
struct FileChoice {
  std::string path;
  int pattern_index = 0;
};

// Dialog texts. A pattern list is label|pattern pairs; note the space after
// "indexed" that only the save list has.
inline constexpr std::string_view kOpenTitle = "Please choose file to load";
inline constexpr std::string_view kOpenPatterns =
    "53c indexed(*.53c)|*.53c|ZX attributes(*.atr)|*.atr";
inline constexpr std::string_view kSaveTitle = "Please choose file to save";
inline constexpr std::string_view kSavePatterns =
    "53c indexed (*.53c)|*.53c|ZX attributes(*.atr)|*.atr|ZX 6912 screen(*.scr)|*.scr|"
    "Bitmap image(*.bmp)|*.bmp|Portable Network Graphics(*.png)|*.png|ZX tape(*.tap)|*.tap";

// Everything the editor needs from a window and a person. The Qt main window
// implements it; tests use a recording fake.
class Shell {
 public:
  // The canvas buffer holds a new frame, different from the last one in
  // just the `changed` cells (none: nothing to show anew). The buffer stays
  // where it is for the whole run.
  virtual void ShowCanvas(const CanvasImage& canvas, std::span<const CellRect> changed) = 0;
  // Status field 0: the swatch image of this palette row.
  virtual void ShowColour(int palette_index) = 0;
  // Status field 1: the cell under the pointer, "column:row".
  virtual void ShowCellText(std::string_view text) = 0;
  // Check marks of the Draw items and Grid, radio mark of the views.
  virtual void ShowMarks(int current_tool, View view, bool grid) = 0;
  // Modal message box with one OK button. Texts that name a file put "\r\n"
  // before the full path.
  virtual void ShowMessage(std::string_view title, std::string_view text) = 0;
  // Modal file dialog starting in `start_folder` with the first pattern selected.
  virtual FileChoice ChooseFile(FileDialogKind kind, std::string_view title,
                                std::string_view patterns, const std::string& start_folder) = 0;
  // End the program now, exit code 0, no questions.
  virtual void Quit() = 0;

 protected:
  ~Shell() = default;
};

// The one owner of the document and the editor state. Toolkit-free: the Qt
// layer turns its events into Dispatch, HandleCanvasEvent and HandleSwatchEvent.
class Editor {
 public:
  explicit Editor(Shell& shell);
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // Start-up state (colour 0, Pen, "53c", no grid, no anchor), shown and rendered once.
  void Start();

  // The command table; unknown numbers do nothing.
  void Dispatch(int command);
  void HandleCanvasEvent(const CanvasEvent& event);
  // Any event on swatch 1-72 selects palette row swatch - 1.
  void HandleSwatchEvent(int swatch);

  void OpenPicture();
  void SavePicture();
  // The tape reports its own failure with the "File error" message; an
  // image export returns it for SavePicture to report.
  void WriteTapeFile(const std::string& path);
  bool ExportImageFile(const std::string& path, ImageFormat format);

  // Redraws the image and the canvas and hands the canvas to the shell. Only
  // cells that look different are drawn again; the result is a full render's.
  void RenderPicture();
  // The same, every cell drawn again: for the view, the grid, New and Open.
  void RedrawPicture();

  const Picture& GetPicture() const { return picture_; }
  Picture& GetPicture() { return picture_; }
  int CurrentColour() const { return picture_.CurrentColour(); }
  int CurrentTool() const { return current_tool_; }
  View ViewMode() const { return view_; }
  bool GridShown() const { return grid_; }
  std::optional<Cell> AnchorCell() const { return anchor_; }
  Cell PointerCell() const { return pointer_cell_; }
  const RgbImage& RenderImage() const { return *render_image_; }
  const CanvasImage& Canvas() const { return *canvas_; }

 private:
  void MoveStep(unsigned buttons);
  void ClickStep();
  // The pending Line or Circle from the anchor to the pointer cell.
  void DrawShape();
  void ShowWriteError(const std::string& name);

  Shell& shell_;
  Picture picture_;
  std::unique_ptr<RgbImage> render_image_;
  std::unique_ptr<CanvasImage> canvas_;
  std::unique_ptr<CanvasRenderer> renderer_;
  std::unique_ptr<PictureSaver> saver_;  // every Save goes through it
  int current_tool_ = kCommandPen;
  View view_ = View::Flat53c;
  bool grid_ = false;
  std::optional<Cell> anchor_;
  Cell pointer_cell_{};
  CanvasOverlay overlay_{};  // pointer (0, 0) outside canvas event handling
};

}  // namespace quorvane
