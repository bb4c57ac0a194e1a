#include "ui/editor.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "files/disk.hpp"
#include "files/formats.hpp"
#include "files/path_name.hpp"
#include "files/save.hpp"
#include "model/cell.hpp"
#include "tools/shapes.hpp"

namespace quorvane {

namespace {

// Read afresh for every dialog. If the folder is gone the dialog picks its own.
std::string StartFolder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::current_path(error);
  if (error) return std::string();
  return Utf8OfPath(folder);
}

// The cursor box follows the pointer only while its event is handled; every
// other render (commands, Open) frames cell (0, 0).
class PointerScope {
 public:
  PointerScope(CanvasOverlay& overlay, double x, double y) : overlay_(overlay) {
    overlay_.pointer_x = x;
    overlay_.pointer_y = y;
  }
  ~PointerScope() { overlay_.pointer_x = overlay_.pointer_y = 0; }
  PointerScope(const PointerScope&) = delete;
  PointerScope& operator=(const PointerScope&) = delete;

 private:
  CanvasOverlay& overlay_;
};

}  // namespace

Editor::Editor(Shell& shell)
    : shell_(shell),
      render_image_(std::make_unique<RgbImage>()),
      canvas_(std::make_unique<CanvasImage>()),
      renderer_(std::make_unique<CanvasRenderer>()),
      saver_(std::make_unique<PictureSaver>()) {}

Editor::~Editor() = default;

void Editor::Start() {
  view_ = View::Flat53c;
  grid_ = false;
  picture_.InitPicture();
  picture_.SetCurrentColour(0);
  shell_.ShowColour(0);
  current_tool_ = kCommandPen;
  shell_.ShowMarks(current_tool_, view_, grid_);
  shell_.ShowCellText("");
  RedrawPicture();
  anchor_.reset();
}

void Editor::Dispatch(int command) {
  switch (command) {
    case kCommandNew:
      picture_.NewPicture();
      RedrawPicture();
      break;
    case kCommandOpen:
      OpenPicture();
      break;
    case kCommandSave:
      SavePicture();
      break;
    case kCommandQuit:
      shell_.Quit();
      break;
    case kCommandZx:
    case kCommand53c:
      view_ = static_cast<View>(command);
      shell_.ShowMarks(current_tool_, view_, grid_);
      RedrawPicture();
      break;
    case kCommandGrid:
      grid_ = !grid_;
      shell_.ShowMarks(current_tool_, view_, grid_);
      RedrawPicture();
      break;
    case kCommandPen:
    case kCommandPickColor:
    case kCommandLine:
    case kCommandFill:
    case kCommandCircle:
      // Re-selecting the tool in use also cancels a pending shape. The canvas
      // keeps a stale preview until the next render, on purpose.
      current_tool_ = command;
      shell_.ShowMarks(current_tool_, view_, grid_);
      anchor_.reset();
      break;
    default:
      break;
  }
}

void Editor::RenderPicture() {
  overlay_.grid = grid_;
  shell_.ShowCanvas(*canvas_,
                    renderer_->Render(picture_, view_, overlay_, *render_image_, *canvas_));
}

void Editor::RedrawPicture() {
  renderer_->Invalidate();
  RenderPicture();
}

void Editor::HandleCanvasEvent(const CanvasEvent& event) {
  pointer_cell_ = CellAtPoint(event.x, event.y);
  PointerScope pointer(overlay_, event.x, event.y);

  // Runs on every mouse move: format on the stack, never on the heap. A
  // signed 32-bit number takes at most 11 characters.
  char text[24];
  char* end = std::to_chars(text, text + 11, pointer_cell_.column).ptr;
  *end++ = ':';
  end = std::to_chars(end, text + sizeof text, pointer_cell_.row).ptr;
  shell_.ShowCellText(std::string_view(text, static_cast<std::size_t>(end - text)));

  switch (event.kind) {
    case CanvasEventKind::Move:
      MoveStep(event.buttons);
      break;
    case CanvasEventKind::Click:
      ClickStep();
      break;
    case CanvasEventKind::Other:
      break;
  }
}

void Editor::MoveStep(unsigned buttons) {
  switch (current_tool_) {
    case kCommandPen:
      if (buttons & kLeftButton) picture_.SetCell(pointer_cell_.column, pointer_cell_.row);
      RenderPicture();
      break;
    case kCommandLine:
    case kCommandCircle:
      // The Circle without an anchor renders too, so that the cursor box
      // follows the pointer with every tool alike.
      if (anchor_) {
        // The preview lives on the picture only for the length of the render:
        // the canvas and the image keep it, the document does not.
        picture_.TakeSnapshot();
        DrawShape();
        RenderPicture();
        picture_.RestoreSnapshot();
      } else {
        RenderPicture();
      }
      break;
    default:  // Pick Color, Fill
      RenderPicture();
      break;
  }
}

void Editor::ClickStep() {
  // The canvas reports clicks only inside itself. Should one arrive from
  // elsewhere, ignore it rather than read past the grid or anchor off it.
  if (!InGrid(pointer_cell_)) return;
  const int index = picture_.IndexAt(CellNumber(pointer_cell_));
  switch (current_tool_) {
    case kCommandPen:
      picture_.SetCell(pointer_cell_.column, pointer_cell_.row);
      RenderPicture();
      break;
    case kCommandPickColor:
      picture_.SetCurrentColour(index);
      shell_.ShowColour(index);
      break;
    case kCommandLine:
    case kCommandCircle:
      if (!anchor_) {
        // Not marked on the canvas: the next move shows the preview.
        anchor_ = pointer_cell_;
      } else {
        DrawShape();
        anchor_.reset();
        RenderPicture();
      }
      break;
    case kCommandFill:
      // Compared by index: a row with the same display colour still fills.
      // FloodFill relies on this check, it would never end otherwise.
      if (index == picture_.CurrentColour()) {
        shell_.ShowMessage("Fill", "try another color");
      } else {
        FloodFill(picture_, pointer_cell_.column, pointer_cell_.row, index);
        RenderPicture();
      }
      break;
    default:
      break;
  }
}

void Editor::DrawShape() {
  const Cell anchor = *anchor_;
  // DrawLine's 16-bit arithmetic overflows, and never ends, once the line is
  // longer than about 10000 cells. A pointer dragged further than any screen
  // reaches is pulled in: nearer lines are drawn exactly, and a circle that
  // large paints nothing on the grid either way.
  constexpr std::int32_t kFarthest = 8192;
  const Cell end{std::clamp(pointer_cell_.column, -kFarthest, kFarthest),
                 std::clamp(pointer_cell_.row, -kFarthest, kFarthest)};
  if (current_tool_ == kCommandLine) {
    DrawLine(picture_, static_cast<std::int16_t>(anchor.column),
             static_cast<std::int16_t>(anchor.row), static_cast<std::int16_t>(end.column),
             static_cast<std::int16_t>(end.row));
  } else {
    DrawCircle(picture_, anchor.column, anchor.row, CircleRadius(anchor, end));
  }
}

void Editor::HandleSwatchEvent(int swatch) {
  if (swatch < 1 || swatch > kPaletteSize) return;
  picture_.SetCurrentColour(swatch - 1);
  shell_.ShowColour(swatch - 1);
}

void Editor::OpenPicture() {
  const FileChoice choice =
      shell_.ChooseFile(FileDialogKind::Open, kOpenTitle, kOpenPatterns, StartFolder());
  if (choice.path.empty()) return;
  // The selected pattern decides the format, never the file's extension.
  if (choice.pattern_index != 0 && choice.pattern_index != 1) return;

  // Read whole before touching the picture, so every refusal leaves it as it was.
  PictureBytes bytes;
  switch (ReadPictureFile(choice.path, bytes)) {
    case ReadStatus::Ok:
      break;
    case ReadStatus::WrongSize:
      shell_.ShowMessage("File size", "Wrong size!");
      return;
    case ReadStatus::CannotRead:
      shell_.ShowMessage("File open", "cannot read:\r\n" + choice.path);
      return;
  }
  if (choice.pattern_index == 0) {
    // A byte of 72 or more names no palette row; the renderer and the tools
    // would index past the palette with it.
    if (!Load53c(bytes, picture_)) {
      shell_.ShowMessage("File open", "not a 53c picture:\r\n" + choice.path);
      return;
    }
  } else {
    LoadAtr(bytes, picture_);
  }
  RedrawPicture();
}

void Editor::SavePicture() {
  const FileChoice choice =
      shell_.ChooseFile(FileDialogKind::Save, kSaveTitle, kSavePatterns, StartFolder());
  if (choice.path.empty()) return;
  // Extensions by position in kSavePatterns.
  if (choice.pattern_index < 0 || choice.pattern_index >= kDialogSaveFormats) return;
  const auto format = static_cast<SaveFormat>(choice.pattern_index);
  const std::string name = EnsureExtension(choice.path, ExtensionOf(format));
  switch (format) {
    case SaveFormat::Tap:
      WriteTapeFile(name);
      return;
    case SaveFormat::Bmp:
    case SaveFormat::Png:
      if (!ExportImageFile(name, format == SaveFormat::Bmp ? ImageFormat::Bmp : ImageFormat::Png))
        ShowWriteError(name);
      return;
    default:
      if (!saver_->Save(name, format, picture_, *render_image_)) ShowWriteError(name);
  }
}

void Editor::WriteTapeFile(const std::string& path) {
  if (!saver_->Save(path, SaveFormat::Tap, picture_, *render_image_)) ShowWriteError(path);
}

// Writes the image as last drawn: a pending Line or Circle preview is in it,
// the grid and the cursor box never are.
bool Editor::ExportImageFile(const std::string& path, ImageFormat format) {
  return static_cast<bool>(
      saver_->Save(path, format == ImageFormat::Bmp ? SaveFormat::Bmp : SaveFormat::Png, picture_,
                   *render_image_));
}

void Editor::ShowWriteError(const std::string& name) {
  shell_.ShowMessage("File error", "cannot write\r\n" + name);
}

}  // namespace quorvane
