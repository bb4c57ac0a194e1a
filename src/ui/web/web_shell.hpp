#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ui/editor.hpp"

namespace quorvane {

// The browser's Shell: every call goes to the page's script (page.js). The
// dialogs are the page's own and asynchronous; the wasm stack waits for them
// (Asyncify), so the Editor sees them as the modal calls they are elsewhere.
class WebShell final : public Shell {
 public:
  // Files handed over by the page land here; saves are written here and then
  // handed to the browser as downloads.
  static constexpr const char* kUploadFolder = "/uploads";
  static constexpr const char* kDownloadFolder = "/downloads";

  WebShell();

  void ShowCanvas(const CanvasImage& canvas, std::span<const CellRect> changed) override;
  void ShowColour(int palette_index) override;
  void ShowCellText(std::string_view text) override;
  void ShowMarks(const MenuMarks& marks) override;
  void ShowMessage(std::string_view title, std::string_view text) override;
  FileChoice ChooseFile(FileDialogKind kind, std::string_view title, std::string_view patterns,
                        const std::string& start_folder) override;
  void Quit() override {}  // a page is closed with its tab

  // Hands every file a save wrote to the browser, then removes it.
  void DeliverDownloads();

  // The canvas as the page's ImageData reads it: bytes R, G, B, A.
  const std::uint32_t* Rgba() const { return rgba_.data(); }

 private:
  std::array<std::uint32_t, std::size_t(kImageWidth) * kImageHeight> rgba_{};
};

}  // namespace quorvane
