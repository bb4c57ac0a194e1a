#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/palette.hpp"
#include "model/picture.hpp"
#include "render/render.hpp"
#include "ui/editor.hpp"
#include "ui/menus.hpp"

namespace quorvane {

// Records what the editor shows and answers file dialogs from a script
// (cancel once the script runs out).
class FakeShell final : public Shell {
 public:
  struct Marks {
    int tool;
    View view;
    bool grid;
    friend bool operator==(const Marks&, const Marks&) = default;
  };
  struct Message {
    std::string title, text;
    friend bool operator==(const Message&, const Message&) = default;
  };
  struct Dialog {
    FileDialogKind kind;
    std::string title, patterns, start_folder;
    friend bool operator==(const Dialog&, const Dialog&) = default;
  };

  // Room for any status text, so that showing one never allocates.
  FakeShell() { cell_text.reserve(64); }

  void ShowCanvas(const CanvasImage&, std::span<const CellRect> changed) override {
    changed_count = std::min(changed.size(), changed_cells.size());
    std::copy_n(changed.begin(), changed_count, changed_cells.begin());
    ++canvas_count;
    if (log_calls) log.push_back("canvas");
  }
  void ShowColour(int palette_index) override {
    colour = palette_index;
    ++colour_count;
    if (log_calls) log.push_back("colour " + std::to_string(palette_index));
  }
  void ShowCellText(std::string_view text) override {
    cell_text.assign(text);
    ++cell_text_count;
    if (log_calls) log.push_back("text '" + std::string(text) + "'");
  }
  // Read back as the state they stand for: the one marked tool (0 for
  // none or several), the view whose radio item is marked, the grid.
  void ShowMarks(const MenuMarks& shown) override {
    int tool = 0, tools = 0;
    for (int t : kDrawTools)
      if (shown[t]) tool = t, ++tools;
    const View view = shown[kCommandZx] && !shown[kCommand53c]   ? View::Zx
                      : shown[kCommand53c] && !shown[kCommandZx] ? View::Flat53c
                                                                 : View(-1);
    marks = Marks{tools == 1 ? tool : 0, view, shown[kCommandGrid]};
    menu_marks = shown;
    ++marks_count;
    if (log_calls)
      log.push_back("marks " + std::to_string(marks->tool) + " " +
                    (view == View::Zx        ? "zx"
                     : view == View::Flat53c ? "53c"
                                             : "?") +
                    " " + std::to_string(marks->grid));
  }
  void ShowMessage(std::string_view title, std::string_view text) override {
    messages.push_back({std::string(title), std::string(text)});
  }
  FileChoice ChooseFile(FileDialogKind kind, std::string_view title, std::string_view patterns,
                        const std::string& start_folder) override {
    dialogs.push_back({kind, std::string(title), std::string(patterns), start_folder});
    if (answers.empty()) return {};
    FileChoice answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  void Quit() override { ++quit_count; }

  // Forget what start-up showed, so a test sees only its own effects.
  void Reset() {
    canvas_count = colour_count = cell_text_count = marks_count = quit_count = 0;
    colour = -1;
    cell_text.clear();
    marks.reset();
    messages.clear();
    dialogs.clear();
    log.clear();
  }
  // Anything at all shown or asked since the last Reset.
  int Calls() const {
    return canvas_count + colour_count + cell_text_count + marks_count + quit_count +
           int(messages.size()) + int(dialogs.size());
  }

  int canvas_count = 0;
  // The changed blocks of the last frame, kept without allocating.
  std::array<CellRect, kCellCount> changed_cells{};
  std::size_t changed_count = 0;
  int colour = -1;
  int colour_count = 0;
  std::string cell_text;
  int cell_text_count = 0;
  std::optional<Marks> marks;
  MenuMarks menu_marks;
  int marks_count = 0;
  std::vector<Message> messages;
  std::vector<FileChoice> answers;
  std::vector<Dialog> dialogs;
  int quit_count = 0;
  bool log_calls = false;
  std::vector<std::string> log;
};

inline std::ostream& operator<<(std::ostream& os, const FakeShell::Message& m) {
  return os << "{" << m.title << " / " << m.text << "}";
}

inline std::ostream& operator<<(std::ostream& os, const Cell& c) {
  return os << "(" << c.column << "," << c.row << ")";
}

using Cells = std::vector<Cell>;

// What a user can see of a picture: bitmap, attributes and indices, without
// the snapshot areas.
struct Document {
  std::array<std::uint8_t, kScreenFileSize> screen;
  std::array<std::uint8_t, kCellCount> indices;
  friend bool operator==(const Document&, const Document&) = default;
};

inline Document DocumentOf(const Picture& p) {
  Document d;
  std::copy_n(p.ScreenImage.begin(), kScreenFileSize, d.screen.begin());
  std::copy_n(p.IndexGrid.begin(), kCellCount, d.indices.begin());
  return d;
}

// Cells holding `index`, row-major.
inline Cells CellsWithIndex(const Picture& p, int index) {
  Cells cells;
  for (int n = 0; n < kCellCount; ++n)
    if (p.IndexAt(n) == index) cells.push_back({n % kColumns, n / kColumns});
  return cells;
}

// Cells whose centre pixel shows the display colour of `index`, row-major.
inline Cells CellsShowing(const RgbImage& image, int index) {
  const std::uint32_t c = Palette[index].colour;
  Cells cells;
  for (int n = 0; n < kCellCount; ++n) {
    const std::uint8_t* p = image.Pixel(16 * (n % kColumns) + 8, 16 * (n / kColumns) + 8);
    if (p[0] == RedOf(c) && p[1] == GreenOf(c) && p[2] == BlueOf(c))
      cells.push_back({n % kColumns, n / kColumns});
  }
  return cells;
}

inline bool IsWhite(const RgbImage& image, int x, int y) {
  const std::uint8_t* p = image.Pixel(x, y);
  return p[0] == 255 && p[1] == 255 && p[2] == 255;
}

inline bool IsWhite(const CanvasImage& canvas, int x, int y) {
  return canvas.Pixel(x, y) == 0xFFFFFFFF;
}

// A started editor with the start-up calls forgotten.
class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    editor.Start();
    shell.Reset();
  }

  void Event(CanvasEventKind kind, double x, double y, unsigned buttons = 0, unsigned button = 0) {
    editor.HandleCanvasEvent(CanvasEvent{kind, x, y, buttons, button});
  }
  // A left press and its release at (x, y), as a canvas reports a click.
  void ClickAt(double x, double y) {
    Event(CanvasEventKind::Press, x, y, kLeftButton, kLeftButton);
    Event(CanvasEventKind::Release, x, y, 0, kLeftButton);
  }
  // Events in the middle of a cell.
  void Click(Cell c) { ClickAt(16 * c.column + 8, 16 * c.row + 8); }
  void Move(Cell c, unsigned buttons = 0) {
    Event(CanvasEventKind::Move, 16 * c.column + 8, 16 * c.row + 8, buttons);
  }
  // Swatch s selects palette row s - 1.
  void UseColour(int index) { editor.HandleSwatchEvent(index + 1); }
  // Paints cells straight into the picture, by way of a session, leaving
  // the pen colour, the tool and the anchor alone.
  void Paint(int index, const Cells& cells) {
    SessionBytes session = editor.Session();
    for (Cell c : cells) {
      const std::size_t n = std::size_t(CellNumber(c));
      session[n] = std::uint8_t(index);
      session[kSessionAttributes + n] = std::uint8_t(Palette[index].attribute);
    }
    ASSERT_TRUE(editor.Restore(session));
  }

  FakeShell shell;
  Editor editor{shell};
};

}  // namespace quorvane
