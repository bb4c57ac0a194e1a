#include "ui/web/web_shell.hpp"

#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "files/formats.hpp"
#include "files/save.hpp"
#include "model/cell.hpp"

// The page's side of the seam; QuorvanePage is defined by page.js.
EM_JS(void, qv_page_show_canvas, (const void* rgba, const void* rects, int count),
      { QuorvanePage.showCanvas(rgba, rects, count); });
EM_JS(void, qv_page_show_colour, (int index), { QuorvanePage.showColour(index); });
EM_JS(void, qv_page_show_cell_text, (const char* text, int length),
      { QuorvanePage.showCellText(UTF8ToString(text, length)); });
// Bit c of `marks` set: the item of CommandId c carries its mark.
EM_JS(void, qv_page_show_marks, (int marks), { QuorvanePage.showMarks(marks); });
EM_ASYNC_JS(void, qv_page_show_message,
            (const char* title, int title_length, const char* text, int text_length), {
              await QuorvanePage.showMessage(UTF8ToString(title, title_length),
                                             UTF8ToString(text, text_length));
            });
// Resolves to a malloc'ed path (the caller frees it), or 0 when cancelled;
// the chosen pattern goes to *pattern, which also holds the pattern to show
// first. A Save dialog shown again shows `note` and the name typed before.
EM_ASYNC_JS(char*, qv_page_choose_file,
            (int save, const char* title, int title_length, const char* patterns,
             int patterns_length, int* pattern, const char* note, const char* typed),
            {
              const choice = await QuorvanePage.chooseFile(
                  save, UTF8ToString(title, title_length), UTF8ToString(patterns, patterns_length),
                  UTF8ToString(note), UTF8ToString(typed), HEAP32[pattern >> 2]);
              if (!choice) return 0;
              HEAP32[pattern >> 2] = choice.index;
              const size = lengthBytesUTF8(choice.path) + 1;
              const path = _malloc(size);
              stringToUTF8(choice.path, path, size);
              return path;
            });
EM_JS(void, qv_page_deliver_downloads, (const char* folder),
      { QuorvanePage.deliverDownloads(UTF8ToString(folder)); });

namespace quorvane {

namespace {

constexpr const char* kNameNeeded =
    "A name is needed before the extension: browsers drop the dots and spaces that start a name.";

// 0xffRRGGBB words are B, G, R, A in little-endian memory; ImageData wants R, G, B, A.
constexpr std::uint32_t ToRgba(std::uint32_t p) {
  return (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16);
}

}  // namespace

WebShell::WebShell() {
  ::mkdir(kUploadFolder, 0755);
  ::mkdir(kDownloadFolder, 0755);
}

void WebShell::ShowCanvas(const CanvasImage& canvas, std::span<const CellRect> changed) {
  if (changed.empty()) return;
  for (const CellRect& r : changed) {
    const int x0 = r.column * kCellPixels, x1 = (r.column + r.columns) * kCellPixels;
    const int y0 = r.row * kCellPixels, y1 = (r.row + r.rows) * kCellPixels;
    for (int y = y0; y < y1; ++y) {
      const std::size_t line = std::size_t(y) * kImageWidth;
      for (int x = x0; x < x1; ++x) rgba_[line + x] = ToRgba(canvas.pixels[line + x]);
    }
  }
  qv_page_show_canvas(rgba_.data(), changed.data(), int(changed.size()));
}

void WebShell::ShowColour(int palette_index) { qv_page_show_colour(palette_index); }

void WebShell::ShowCellText(std::string_view text) {
  qv_page_show_cell_text(text.data(), int(text.size()));
}

void WebShell::ShowMarks(const MenuMarks& marks) {
  static_assert(kCommandCount <= 31);
  int bits = 0;
  for (int command = 0; command < kCommandCount; ++command)
    if (marks[command]) bits |= 1 << command;
  qv_page_show_marks(bits);
}

void WebShell::ShowMessage(std::string_view title, std::string_view text) {
  qv_page_show_message(title.data(), int(title.size()), text.data(), int(text.size()));
}

FileChoice WebShell::ChooseFile(FileDialogKind kind, std::string_view title,
                                std::string_view patterns, const std::string&) {
  FileChoice choice;
  const bool save = kind == FileDialogKind::Save;
  int pattern = 0;
  std::string typed;
  const char* note = "";
  for (;;) {
    char* path = qv_page_choose_file(save ? 1 : 0, title.data(), int(title.size()), patterns.data(),
                                     int(patterns.size()), &pattern, note, typed.c_str());
    if (path == nullptr) return choice;
    typed = path;
    std::free(path);
    choice.pattern_index = pattern;
    if (!save) {
      // The file by its own name, in the folder the page put it in, so that
      // messages name it as the user knows it.
      const std::string folder = std::string(kUploadFolder) + '/';
      if (typed.starts_with(folder) && ::chdir(kUploadFolder) == 0) typed.erase(0, folder.size());
      choice.path = typed;
      return choice;
    }
    // The name the browser will download, made here once and written in the
    // downloads folder under it; where none can be made the dialog says why.
    if (pattern < 0 || pattern >= kDialogSaveFormats) return choice;
    choice.path = DownloadName(typed, ExtensionOf(static_cast<SaveFormat>(pattern)));
    if (!choice.path.empty() && ::chdir(kDownloadFolder) == 0) return choice;
    note = kNameNeeded;
  }
}

void WebShell::DeliverDownloads() { qv_page_deliver_downloads(kDownloadFolder); }

}  // namespace quorvane
