// The C interface the page calls: one Editor behind a WebShell, the layout,
// menus and texts as JSON, and the state kept in the page's local storage.
#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "files/formats.hpp"
#include "model/cell.hpp"
#include "model/palette.hpp"
#include "ui/layout.hpp"
#include "ui/menus.hpp"
#include "ui/web/web_shell.hpp"

EM_JS(void, qv_page_store_state, (const void* bytes, int length), {
  QuorvanePage.storeState(HEAPU8.subarray(bytes, bytes + length));
});

namespace quorvane {
namespace {

WebShell* shell = nullptr;
Editor* editor = nullptr;

// What the page stores: the picture's palette indices, then the colour, the
// tool, the view and the grid, one byte each.
constexpr std::size_t kStateSize = kPictureFileSize + 4;
std::array<std::uint8_t, kStateSize> stored_state{};
bool stored = false;

std::array<std::uint8_t, kStateSize> CurrentState() {
  std::array<std::uint8_t, kStateSize> state{};
  const PictureBytes picture = Encode53c(editor->GetPicture());
  std::copy(picture.begin(), picture.end(), state.begin());
  state[kPictureFileSize] = std::uint8_t(editor->CurrentColour());
  state[kPictureFileSize + 1] = std::uint8_t(editor->CurrentTool());
  state[kPictureFileSize + 2] = std::uint8_t(editor->ViewMode());
  state[kPictureFileSize + 3] = editor->GridShown() ? 1 : 0;
  return state;
}

// After every input: the state goes to storage when it changed.
void KeepState() {
  const auto state = CurrentState();
  if (stored && state == stored_state) return;
  stored_state = state;
  stored = true;
  qv_page_store_state(stored_state.data(), int(stored_state.size()));
}

// Brings back what KeepState stored, through the Editor's own commands.
void RestoreState(const std::uint8_t* bytes, int length) {
  if (bytes == nullptr || length != int(kStateSize)) return;
  // As Open loads a .53c: a refused one leaves the picture as it was.
  if (!Load53c(std::span<const std::uint8_t, kPictureFileSize>(bytes, kPictureFileSize),
               editor->GetPicture()))
    return;
  editor->HandleSwatchEvent(bytes[kPictureFileSize] + 1);
  editor->Dispatch(bytes[kPictureFileSize + 1]);
  editor->Dispatch(bytes[kPictureFileSize + 2] == int(View::Zx) ? kCommandZx : kCommand53c);
  if (bytes[kPictureFileSize + 3] != 0) editor->Dispatch(kCommandGrid);
  editor->RedrawPicture();
}

// The page's own message, once, when the browser keeps no state for it.
constexpr std::string_view kStorageTitle = "Storage";
constexpr std::string_view kStorageFull =
    "The picture is not being kept: the browser's storage for this page is full.\r\n"
    "Painting goes on; Save keeps the picture in a file.";
constexpr std::string_view kStorageOff =
    "The picture is not being kept: the browser keeps no storage for this page.\r\n"
    "Painting goes on; Save keeps the picture in a file.";

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
}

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
  MenuText result{WithoutMnemonic(text.substr(0, tab)), key ? std::string(1, key) : std::string(),
                  tab == std::string_view::npos ? std::string() : std::string(text.substr(tab + 1))};
  return result;
}

void AppendNumber(std::string& out, std::string_view name, long value) {
  AppendJsonString(out, name);
  out += ':' + std::to_string(value) + ',';
}

// One menu; the page has no Quit, and no separator is left hanging.
void AppendMenu(std::string& out, const Menu& menu) {
  const MenuText title = SplitMenuText(menu.title);
  out += "{\"title\":";
  AppendJsonString(out, title.label);
  out += ",\"key\":";
  AppendJsonString(out, title.key);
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
    AppendJsonString(out, text.label);
    out += ",\"shortcut\":";
    AppendJsonString(out, text.shortcut);
    out += ",\"key\":";
    AppendJsonString(out, text.key);
    out += ",\"command\":" + std::to_string(item.command);
    out += std::string(",\"marked\":") + (IsMarked(item.command) ? "true" : "false");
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
  AppendNumber(out, "zx", kCommandZx);
  AppendNumber(out, "grid", kCommandGrid);
  AppendNumber(out, "open", kCommandOpen);
  AppendNumber(out, "moveEvent", int(CanvasEventKind::Move));
  AppendNumber(out, "clickEvent", int(CanvasEventKind::Click));
  AppendNumber(out, "otherEvent", int(CanvasEventKind::Other));
  AppendNumber(out, "leftButton", kLeftButton);
  AppendNumber(out, "rightButton", kRightButton);
  AppendNumber(out, "middleButton", kMiddleButton);
  out += "\"uploadFolder\":";
  AppendJsonString(out, WebShell::kUploadFolder);
  out += ",\"downloadFolder\":";
  AppendJsonString(out, WebShell::kDownloadFolder);
  out += ",\"openTitle\":";
  AppendJsonString(out, kOpenTitle);
  out += ",\"openPatterns\":";
  AppendJsonString(out, kOpenPatterns);
  out += ",\"storageTitle\":";
  AppendJsonString(out, kStorageTitle);
  out += ",\"storageFull\":";
  AppendJsonString(out, kStorageFull);
  out += ",\"storageOff\":";
  AppendJsonString(out, kStorageOff);
  out += ",\"menus\":[";
  for (const Menu& menu : kMenus) {
    if (&menu != kMenus) out += ',';
    AppendMenu(out, menu);
  }
  out += "],\"tools\":[";
  for (const ToolStripButton& button : kToolStrip) {
    if (&button != kToolStrip) out += ',';
    out += "{\"command\":" + std::to_string(button.command) + ",\"icon\":";
    AppendJsonString(out, button.icon);
    out += '}';
  }
  out += "],\"shortcuts\":[";
  bool first = true;
  for (const Shortcut& shortcut : kShortcuts) {
    if (shortcut.command == kCommandQuit) continue;
    if (!first) out += ',';
    first = false;
    out += "{\"key\":";
    AppendJsonString(out, std::string(1, shortcut.key));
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

// Starts the editor, with the stored state when there is one (else null).
EMSCRIPTEN_KEEPALIVE void qv_start(const std::uint8_t* state, int length) {
  static WebShell web_shell;
  static Editor the_editor(web_shell);
  shell = &web_shell;
  editor = &the_editor;
  editor->Start();
  RestoreState(state, length);
  KeepState();
}

EMSCRIPTEN_KEEPALIVE void qv_dispatch(int command) {
  editor->Dispatch(command);
  shell->DeliverDownloads();
  KeepState();
}

EMSCRIPTEN_KEEPALIVE void qv_canvas_event(int kind, double x, double y, int buttons) {
  editor->HandleCanvasEvent(CanvasEvent{static_cast<CanvasEventKind>(kind), x, y, unsigned(buttons)});
}

// After a batch of canvas events: one look at the state for all of them.
EMSCRIPTEN_KEEPALIVE void qv_input_done() { KeepState(); }

EMSCRIPTEN_KEEPALIVE void qv_swatch(int swatch) {
  editor->HandleSwatchEvent(swatch);
  KeepState();
}

// Open, answered with a file the page has put at `path` (dropped on the canvas).
EMSCRIPTEN_KEEPALIVE void qv_open_file(const char* path) {
  shell->AnswerNextOpen(path);
  qv_dispatch(kCommandOpen);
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

// The benchmark's baseline, as the desktop's: the image's bytes copied
// twice, `times` times over, in this same wasm run.
extern "C" EMSCRIPTEN_KEEPALIVE void qv_bench_memcpy(int times) {
  static std::array<std::uint8_t, kImageBytes> source, image, canvas;
  for (int i = 0; i < times; ++i) {
    std::memcpy(image.data(), source.data(), kImageBytes);
    asm volatile("" : : "r"(image.data()) : "memory");  // the copies are not elided
    std::memcpy(canvas.data(), image.data(), kImageBytes);
    asm volatile("" : : "r"(canvas.data()) : "memory");
  }
}
