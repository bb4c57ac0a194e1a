#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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
inline constexpr int kCommandCount = kCommandCircle + 1;  // one past the highest CommandId

// Pointer events as the toolkit reports them. The Editor makes the click of
// a press and a release; every kind shows the pointer cell in the status bar.
enum class CanvasEventKind {
  Press,    // a button went down on the canvas
  Move,     // the pointer moved (also outside the canvas while a button pressed on it is held)
  Release,  // a button came up, also outside the canvas while it holds the mouse
  Enter,
  Leave,
  Wheel,
};

inline constexpr unsigned kLeftButton = 1;
inline constexpr unsigned kRightButton = 2;
inline constexpr unsigned kMiddleButton = 4;

// A canvas event as the toolkit reports it: position in canvas pixels.
struct CanvasEvent {
  CanvasEventKind kind = CanvasEventKind::Move;
  double x = 0;
  double y = 0;
  unsigned buttons = 0;  // held at the time: kLeftButton | kRightButton | kMiddleButton
  unsigned button = 0;   // the one that went down or up, for Press and Release
};

// Which menu items carry their mark (check or radio bullet), by CommandId.
struct MenuMarks {
  std::array<bool, kCommandCount> checked{};
  bool operator[](int command) const {
    return command >= 0 && command < kCommandCount && checked[std::size_t(command)];
  }
  friend bool operator==(const MenuMarks&, const MenuMarks&) = default;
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
  // The marks of the Check and Radio items (ui/menus.hpp), all at once.
  virtual void ShowMarks(const MenuMarks& marks) = 0;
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

// The session as the web page keeps it between visits: the palette index of
// every cell; the colour, the tool, the view (4 "ZX", 5 "53c") and the grid
// (0 or 1), one byte each; then the attribute of every cell. The form without
// the attributes, stored by earlier versions, still loads.
inline constexpr std::size_t kSessionColour = std::size_t(kCellCount);
inline constexpr std::size_t kSessionTool = kSessionColour + 1;
inline constexpr std::size_t kSessionView = kSessionTool + 1;
inline constexpr std::size_t kSessionGrid = kSessionView + 1;
inline constexpr std::size_t kSessionAttributes = kSessionGrid + 1;
inline constexpr std::size_t kSessionSize = kSessionAttributes + std::size_t(kCellCount);
inline constexpr std::size_t kShortSessionSize = kSessionAttributes;
using SessionBytes = std::array<std::uint8_t, kSessionSize>;

// Stored bytes of either form as the full one: the earlier form's cells take
// their palette row's attribute (row 0's for an index that names none).
// Nothing when the bytes are no session at all. The values are checked by
// Editor::Restore, not here.
std::optional<SessionBytes> FullSession(std::span<const std::uint8_t> bytes);

// Two tabs' sessions brought together: every cell as `theirs` (the other
// tab's) has it except the cells `mine` changed since `shared`, the session
// the two last had in common, which stay as mine has them; and my colour,
// tool, view and grid.
SessionBytes MergeSessions(const SessionBytes& mine, const SessionBytes& theirs,
                           const SessionBytes& shared);

// The one owner of the document and the editor state. Toolkit-free: each
// shell turns its events into Dispatch, HandleCanvasEvent and HandleSwatchEvent.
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
  // The shell lost the mouse (a message box, another program took it): the
  // release of the press held now comes elsewhere, so it makes no click.
  void CancelPress();
  // Any event on swatch 1-72 selects palette row swatch - 1.
  void HandleSwatchEvent(int swatch);

  void OpenPicture();
  void SavePicture();
  // Opens a file named outside the Open dialog (the command line, a file
  // dropped on the page) as Open reads it, chosen by its extension: ".53c"
  // or ".atr" in any letter case. Any other name is refused with a message.
  // Messages name `shown_name`, or else the full path of `path`.
  void OpenFile(const std::string& path, std::string_view shown_name = {});

  // The session's bytes, and the session brought back from them. Every value
  // is checked: one that is out of range takes its start-up value and the
  // rest still loads; nothing runs a command. False, and nothing changed,
  // when the bytes are no session at all.
  SessionBytes Session() const;
  bool Restore(std::span<const std::uint8_t> bytes);

  // Redraws the image and the canvas and hands the canvas to the shell. Only
  // cells that look different are drawn again; the result is a full render's.
  void RenderPicture();
  // The same, every cell drawn again: for the view, the grid, New and Open.
  void RedrawPicture();

  const Picture& GetPicture() const { return picture_; }
  int CurrentColour() const { return picture_.CurrentColour(); }
  int CurrentTool() const { return current_tool_; }
  View ViewMode() const { return view_; }
  bool GridShown() const { return grid_; }
  MenuMarks Marks() const;
  std::optional<Cell> AnchorCell() const { return anchor_; }
  Cell PointerCell() const { return pointer_cell_; }
  const RgbImage& RenderImage() const { return *render_image_; }
  const CanvasImage& Canvas() const { return *canvas_; }

 private:
  void MoveStep(unsigned buttons);
  void ClickStep();
  // The pending Line or Circle from the anchor to the pointer cell.
  void DrawShape();
  // Reads a 768-byte file as ".53c" (false) or ".atr" (true), as Open does.
  void ReadPicture(const std::string& path, bool attributes, std::string_view shown_name);
  void ShowCellText(std::string_view text);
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
  bool left_pressed_here_ = false;  // a left press began on the canvas; its release may click
  CanvasOverlay overlay_{};         // pointer (0, 0) outside canvas event handling
  // What status field 1 shows: a new text goes to the shell only when it differs.
  std::array<char, 24> shown_text_{};
  std::size_t shown_text_length_ = 0;
};

}  // namespace quorvane
