// The C interface the page calls: one Editor behind a WebShell, the layout,
// menus and texts as JSON, and the state kept in the page's local storage.
#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "model/cell.hpp"
#include "model/palette.hpp"
#include "text/json.hpp"
#include "ui/layout.hpp"
#include "ui/menus.hpp"
#include "ui/web/web_shell.hpp"

EM_JS(void, qv_page_store_state, (const void* bytes, int length),
      { QuorvanePage.storeState(HEAPU8.subarray(bytes, bytes + length)); });

namespace quorvane {
namespace {

WebShell* shell = nullptr;
Editor* editor = nullptr;

// The session as last handed to the page to store, so that storage is
// written only on a change.
SessionBytes stored_state{};
bool stored = false;
// The session this tab and the storage last had in common (written here, or
// taken in from another tab): a cell that differs from it is this tab's own
// change, kept when another tab's session comes in.
SessionBytes shared_state{};

// After every input: the session goes to storage when it changed.
void KeepState() {
  const SessionBytes state = editor->Session();
  if (stored && state == stored_state) return;
  stored_state = state;
  stored = true;
  qv_page_store_state(stored_state.data(), int(stored_state.size()));
}

// The one file handed over by the page, written where it can be read and
// removed once opened, so memory holds no copy. Only its last part names it.
std::string UploadPath(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.empty() || name == "." || name == "..") name = "file";
  return std::string(WebShell::kUploadFolder) + "/" + std::string(name);
}

// The page's own message, once, when the browser keeps no state for it.
constexpr std::string_view kStorageTitle = "Storage";
constexpr std::string_view kStorageFull =
    "The picture is not being kept: the browser's storage for this page is full.\r\n"
    "Painting goes on; Save keeps the picture in a file.";
constexpr std::string_view kStorageOff =
    "The picture is not being kept: the browser keeps no storage for this page.\r\n"
    "Painting goes on; Save keeps the picture in a file.";

// A menu text as the page shows it: the label without the access-key
// markers, the key, and the shortcut named after the tab.
struct MenuText {
  std::string label;
  std::string key;
  std::string shortcut;
};

MenuText SplitMenuText(std::string_view text) {
  const std::size_t tab = text.find('\t');
  const char key = MnemonicOf(text);
  MenuText result{
      WithoutMnemonic(text.substr(0, tab)), key ? std::string(1, key) : std::string(),
      tab == std::string_view::npos ? std::string() : std::string(text.substr(tab + 1))};
  return result;
}

void AppendNumber(std::string& out, std::string_view name, long value) {
  out += JsonString(name);
  out += ':' + std::to_string(value) + ',';
}

// One menu; the page has no Quit, and no separator is left hanging.
void AppendMenu(std::string& out, const Menu& menu) {
  const MenuText title = SplitMenuText(menu.title);
  out += "{\"title\":";
  out += JsonString(title.label);
  out += ",\"key\":";
  out += JsonString(title.key);
  out += ",\"items\":[";
  bool first = true, separator = false;
  for (const MenuItem& item : menu.items) {
    if (item.command == kCommandQuit) continue;
    if (item.text.empty()) {
      separator = !first;
      continue;
    }
    if (!first) out += ',';
    first = false;
    const MenuText text = SplitMenuText(item.text);
    out += "{\"text\":";
    out += JsonString(text.label);
    out += ",\"shortcut\":";
    out += JsonString(text.shortcut);
    out += ",\"key\":";
    out += JsonString(text.key);
    out += ",\"command\":" + std::to_string(item.command);
    out += ",\"kind\":";
    out += JsonString(item.kind == MenuItemKind::Check   ? "check"
                      : item.kind == MenuItemKind::Radio ? "radio"
                                                         : "plain");
    out += std::string(",\"separatorBefore\":") + (separator ? "true" : "false") + '}';
    separator = false;
  }
  out += "]}";
}

std::string UiJson() {
  std::string out = "{";
  AppendNumber(out, "clientWidth", kClientWidth);
  AppendNumber(out, "clientHeight", kClientHeight);
  AppendNumber(out, "toolStripWidth", kToolStripWidth);
  AppendNumber(out, "canvasLeft", kCanvasLeft);
  AppendNumber(out, "canvasWidth", kImageWidth);
  AppendNumber(out, "canvasHeight", kImageHeight);
  AppendNumber(out, "cellPixels", kCellPixels);
  AppendNumber(out, "swatchTop", kSwatchTop);
  AppendNumber(out, "swatchPitch", kSwatchPitch);
  AppendNumber(out, "swatchSize", kSwatchSize);
  AppendNumber(out, "swatchesPerRow", kSwatchesPerRow);
  AppendNumber(out, "colourFieldWidth", kColourFieldWidth);
  AppendNumber(out, "cellFieldWidth", kCellFieldWidth);
  AppendNumber(out, "pressEvent", int(CanvasEventKind::Press));
  AppendNumber(out, "moveEvent", int(CanvasEventKind::Move));
  AppendNumber(out, "releaseEvent", int(CanvasEventKind::Release));
  AppendNumber(out, "enterEvent", int(CanvasEventKind::Enter));
  AppendNumber(out, "leaveEvent", int(CanvasEventKind::Leave));
  AppendNumber(out, "wheelEvent", int(CanvasEventKind::Wheel));
  AppendNumber(out, "leftButton", kLeftButton);
  AppendNumber(out, "rightButton", kRightButton);
  AppendNumber(out, "middleButton", kMiddleButton);
  out += "\"uploadFolder\":";
  out += JsonString(WebShell::kUploadFolder);
  out += ",\"downloadFolder\":";
  out += JsonString(WebShell::kDownloadFolder);
  out += ",\"openTitle\":";
  out += JsonString(kOpenTitle);
  out += ",\"openPatterns\":";
  out += JsonString(kOpenPatterns);
  out += ",\"storageTitle\":";
  out += JsonString(kStorageTitle);
  out += ",\"storageFull\":";
  out += JsonString(kStorageFull);
  out += ",\"storageOff\":";
  out += JsonString(kStorageOff);
  out += ",\"menus\":[";
  for (const Menu& menu : kMenus) {
    if (&menu != kMenus) out += ',';
    AppendMenu(out, menu);
  }
  out += "],\"tools\":[";
  for (const ToolStripButton& button : kToolStrip) {
    if (&button != kToolStrip) out += ',';
    out += "{\"command\":" + std::to_string(button.command) + ",\"icon\":";
    out += JsonString(button.icon);
    out += '}';
  }
  out += "],\"shortcuts\":[";
  bool first = true;
  for (const Shortcut& shortcut : kShortcuts) {
    if (shortcut.command == kCommandQuit) continue;
    if (!first) out += ',';
    first = false;
    out += "{\"key\":";
    out += JsonString(std::string(1, shortcut.key));
    out += ",\"command\":" + std::to_string(shortcut.command) + '}';
  }
  out += "],\"palette\":[";
  for (int i = 0; i < kPaletteSize; ++i) {
    const std::uint32_t c = Palette[i].colour;
    char colour[16];
    std::snprintf(colour, sizeof colour, "%s\"#%02x%02x%02x\"", i ? "," : "", RedOf(c), GreenOf(c),
                  BlueOf(c));
    out += colour;
  }
  out += "]}";
  return out;
}

}  // namespace
}  // namespace quorvane

using namespace quorvane;

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* qv_ui_json() {
  static const std::string json = UiJson();
  return json.c_str();
}

// Starts the editor, with the stored session when there is one (else null).
EMSCRIPTEN_KEEPALIVE void qv_start(const std::uint8_t* state, int length) {
  static WebShell web_shell;
  static Editor the_editor(web_shell);
  shell = &web_shell;
  editor = &the_editor;
  editor->Start();
  if (state != nullptr && length > 0)
    editor->Restore(std::span<const std::uint8_t>(state, std::size_t(length)));
  shared_state = editor->Session();
  KeepState();
}

// The page wrote the session last handed to it.
EMSCRIPTEN_KEEPALIVE void qv_session_written() { shared_state = stored_state; }

// Another tab stored a session: its picture comes in but for the cells this
// tab changed since the two last agreed, which go back to storage with it;
// this tab's colour, tool, view and grid stay.
EMSCRIPTEN_KEEPALIVE void qv_take_session(const std::uint8_t* bytes, int length) {
  if (bytes == nullptr || length <= 0) return;
  const std::optional<SessionBytes> theirs =
      FullSession(std::span<const std::uint8_t>(bytes, std::size_t(length)));
  if (!theirs) return;
  editor->Restore(MergeSessions(editor->Session(), *theirs, shared_state));
  shared_state = *theirs;
  // As though this tab had stored theirs: it writes again only for the cells
  // it kept, or for a later change of its own, so two tabs never echo.
  stored_state = MergeSessions(editor->Session(), *theirs, editor->Session());
  stored = true;
  KeepState();
}

EMSCRIPTEN_KEEPALIVE void qv_dispatch(int command) {
  editor->Dispatch(command);
  shell->DeliverDownloads();
  KeepState();
}

// `button` is the one pressed or released (Press and Release), else 0.
EMSCRIPTEN_KEEPALIVE void qv_canvas_event(int kind, double x, double y, int buttons, int button) {
  editor->HandleCanvasEvent(
      CanvasEvent{static_cast<CanvasEventKind>(kind), x, y, unsigned(buttons), unsigned(button)});
}

// The browser took the pointer away (pointercancel): no click comes of the press.
EMSCRIPTEN_KEEPALIVE void qv_cancel_press() { editor->CancelPress(); }

// After a batch of canvas events: one look at the state for all of them.
EMSCRIPTEN_KEEPALIVE void qv_input_done() { KeepState(); }

EMSCRIPTEN_KEEPALIVE void qv_swatch(int swatch) {
  editor->HandleSwatchEvent(swatch);
  KeepState();
}

// Opens a file the page was given outside the Open dialog (dropped on the
// canvas, or handed to the installed app): `name` as the user knows it, its
// `length` bytes at `bytes`. Read by its extension as the command line's
// file is, with Open's messages; any other file changes nothing.
EMSCRIPTEN_KEEPALIVE void qv_open_named_file(const char* name, const std::uint8_t* bytes,
                                             int length) {
  const std::string shown = name != nullptr ? name : "";
  const std::string path = UploadPath(shown);
  bool written = false;
  // No bytes for a length: the page could not hand the file over whole.
  std::FILE* file = bytes != nullptr || length <= 0 ? std::fopen(path.c_str(), "wb") : nullptr;
  if (file != nullptr) {
    written =
        length <= 0 || std::fwrite(bytes, 1, std::size_t(length), file) == std::size_t(length);
    written = std::fclose(file) == 0 && written;
  }
  if (written) {
    editor->OpenFile(path, shown);
  } else {
    shell->ShowMessage("File open", "cannot read:\r\n" + shown);
  }
  std::remove(path.c_str());
  KeepState();
}

EMSCRIPTEN_KEEPALIVE const void* qv_canvas_rgba() { return shell->Rgba(); }

// The client area's scale and corner for a viewport of this many CSS pixels:
// three doubles, valid until the next call.
EMSCRIPTEN_KEEPALIVE const double* qv_place_page(double width, double height, double ratio) {
  static double place[3];
  const PagePlace p = PlacePage(width, height, ratio);
  place[0] = p.scale;
  place[1] = p.left;
  place[2] = p.top;
  return place;
}

}  // extern "C"
