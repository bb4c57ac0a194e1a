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
#include "model/palette.hpp"
#include "tools/shapes.hpp"
#include "ui/menus.hpp"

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
  shell_.ShowMarks(Marks());
  // The field starts empty: told once, so that the shell knows it.
  shown_text_length_ = 0;
  shell_.ShowCellText("");
  RedrawPicture();
  anchor_.reset();
  left_pressed_here_ = false;
}

MenuMarks Editor::Marks() const {
  MenuMarks marks;
  for (int tool : kDrawTools) marks.checked[std::size_t(tool)] = tool == current_tool_;
  marks.checked[kCommandZx] = view_ == View::Zx;
  marks.checked[kCommand53c] = view_ == View::Flat53c;
  marks.checked[kCommandGrid] = grid_;
  return marks;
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
      view_ = command == kCommandZx ? View::Zx : View::Flat53c;
      shell_.ShowMarks(Marks());
      RedrawPicture();
      break;
    case kCommandGrid:
      grid_ = !grid_;
      shell_.ShowMarks(Marks());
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
      shell_.ShowMarks(Marks());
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
  ShowCellText(std::string_view(text, static_cast<std::size_t>(end - text)));

  switch (event.kind) {
    case CanvasEventKind::Press:
      // Also the second press of a double click: its release clicks too.
      if (event.button == kLeftButton) left_pressed_here_ = true;
      break;
    case CanvasEventKind::Move:
      MoveStep(event.buttons);
      break;
    case CanvasEventKind::Release:
      if (event.button == kLeftButton) {
        // A click is a left press on the canvas and its release inside it,
        // where it lands; a release outside, or of another button, is none.
        const bool inside =
            event.x >= 0 && event.x < kImageWidth && event.y >= 0 && event.y < kImageHeight;
        const bool click = left_pressed_here_ && inside;
        // Cleared before the step: the Fill's message box may take the mouse.
        left_pressed_here_ = false;
        if (click) ClickStep();
      }
      break;
    case CanvasEventKind::Enter:
    case CanvasEventKind::Leave:
    case CanvasEventKind::Wheel:
      break;
  }
}

void Editor::CancelPress() { left_pressed_here_ = false; }

void Editor::ShowCellText(std::string_view text) {
  // Most moves stay in their cell: the field changes only with the text.
  const std::string_view shown(shown_text_.data(), shown_text_length_);
  if (text == shown) return;
  shown_text_length_ = std::min(text.size(), shown_text_.size());
  std::copy_n(text.begin(), shown_text_length_, shown_text_.begin());
  shell_.ShowCellText(text);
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
  ReadPicture(choice.path, choice.pattern_index == 1, choice.path);
}

void Editor::OpenFile(const std::string& path, std::string_view shown_name) {
  // Messages name the full path, as the dialog's answer is one.
  std::string full_path = path;
  if (shown_name.empty() && PathOfUtf8(path).is_relative()) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(PathOfUtf8(path), error);
    if (!error) full_path = Utf8OfPath(full);
  }
  const std::string_view shown = shown_name.empty() ? std::string_view(full_path) : shown_name;
  // No dialog chose a pattern: the extension stands in for it.
  const std::string_view name(path);
  const auto ends_in = [name](std::string_view extension) {
    return name.size() >= extension.size() &&
           EqualsIgnoringAsciiCase(name.substr(name.size() - extension.size()), extension);
  };
  if (ends_in(".53c")) {
    ReadPicture(path, false, shown);
  } else if (ends_in(".atr")) {
    ReadPicture(path, true, shown);
  } else {
    shell_.ShowMessage("File open", "not a .53c or .atr picture:\r\n" + std::string(shown));
  }
}

void Editor::ReadPicture(const std::string& path, bool attributes, std::string_view shown_name) {
  // Read whole before touching the picture, so every refusal leaves it as it was.
  PictureBytes bytes;
  switch (ReadPictureFile(path, bytes)) {
    case ReadStatus::Ok:
      break;
    case ReadStatus::WrongSize:
      shell_.ShowMessage("File size", "Wrong size!");
      return;
    case ReadStatus::CannotRead:
      shell_.ShowMessage("File open", "cannot read:\r\n" + std::string(shown_name));
      return;
  }
  if (!attributes) {
    // A byte of 72 or more names no palette row; the renderer and the tools
    // would index past the palette with it.
    if (!Load53c(bytes, picture_)) {
      shell_.ShowMessage("File open", "not a 53c picture:\r\n" + std::string(shown_name));
      return;
    }
  } else {
    LoadAtr(bytes, picture_);
  }
  RedrawPicture();
}

SessionBytes Editor::Session() const {
  SessionBytes bytes{};
  const PictureBytes indices = Encode53c(picture_);
  const PictureBytes attributes = EncodeAtr(picture_);
  std::copy(indices.begin(), indices.end(), bytes.begin());
  bytes[kSessionColour] = std::uint8_t(picture_.CurrentColour());
  bytes[kSessionTool] = std::uint8_t(current_tool_);
  bytes[kSessionView] = std::uint8_t(view_ == View::Zx ? kCommandZx : kCommand53c);
  bytes[kSessionGrid] = grid_ ? 1 : 0;
  std::copy(attributes.begin(), attributes.end(), bytes.begin() + kSessionAttributes);
  return bytes;
}

std::optional<SessionBytes> FullSession(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kSessionSize && bytes.size() != kShortSessionSize) return std::nullopt;
  SessionBytes full{};
  std::copy(bytes.begin(), bytes.begin() + kSessionAttributes, full.begin());
  for (std::size_t n = 0; n < kPictureFileSize; ++n) {
    const std::size_t row = bytes[n] < kPaletteSize ? bytes[n] : 0;
    full[kSessionAttributes + n] = bytes.size() == kSessionSize
                                       ? bytes[kSessionAttributes + n]
                                       : std::uint8_t(Palette[row].attribute);
  }
  return full;
}

SessionBytes MergeSessions(const SessionBytes& mine, const SessionBytes& theirs,
                           const SessionBytes& shared) {
  SessionBytes merged = mine;
  for (std::size_t n = 0; n < kPictureFileSize; ++n) {
    const std::size_t attribute = kSessionAttributes + n;
    if (mine[n] != shared[n] || mine[attribute] != shared[attribute]) continue;
    merged[n] = theirs[n];
    merged[attribute] = theirs[attribute];
  }
  return merged;
}

bool Editor::Restore(std::span<const std::uint8_t> stored) {
  const std::optional<SessionBytes> full = FullSession(stored);
  if (!full) return false;
  const SessionBytes& bytes = *full;
  // A cell whose index names no palette row starts as at start-up; the
  // attributes stand as they are, as an opened .atr's do (the earlier
  // form's are its rows').
  PictureBytes indices;
  for (std::size_t n = 0; n < kPictureFileSize; ++n)
    indices[n] = bytes[n] < kPaletteSize ? bytes[n] : 0;
  Load53c(indices, picture_);  // every index names a row by now
  std::copy_n(bytes.begin() + kSessionAttributes, kPictureFileSize,
              picture_.ScreenImage.begin() + kAttributeOffset);

  const std::uint8_t colour = bytes[kSessionColour];
  picture_.SetCurrentColour(colour < kPaletteSize ? colour : 0);
  const std::uint8_t tool = bytes[kSessionTool];
  const bool known_tool =
      std::find(std::begin(kDrawTools), std::end(kDrawTools), int(tool)) != std::end(kDrawTools);
  const int restored_tool = known_tool ? int(tool) : int(kCommandPen);
  // As a tool command does: a shape started with another tool is dropped.
  if (restored_tool != current_tool_) anchor_.reset();
  current_tool_ = restored_tool;
  view_ = bytes[kSessionView] == kCommandZx ? View::Zx : View::Flat53c;
  grid_ = bytes[kSessionGrid] == 1;

  shell_.ShowColour(picture_.CurrentColour());
  shell_.ShowMarks(Marks());
  RedrawPicture();
  return true;
}

void Editor::SavePicture() {
  const FileChoice choice =
      shell_.ChooseFile(FileDialogKind::Save, kSaveTitle, kSavePatterns, StartFolder());
  if (choice.path.empty()) return;
  // Extensions by position in kSavePatterns.
  if (choice.pattern_index < 0 || choice.pattern_index >= kDialogSaveFormats) return;
  const auto format = static_cast<SaveFormat>(choice.pattern_index);
  const std::string name = EnsureExtension(choice.path, ExtensionOf(format));
  // Every format, the tape and the images too, fails with the one message.
  // The images show the view as last drawn: a pending Line or Circle
  // preview is in them, the grid and the cursor box never are.
  if (!saver_->Save(name, format, picture_, *render_image_)) ShowWriteError(name);
}

void Editor::ShowWriteError(const std::string& name) {
  shell_.ShowMessage("File error", "cannot write\r\n" + name);
}

}  // namespace quorvane
