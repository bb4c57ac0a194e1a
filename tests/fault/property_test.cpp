// Properties over random input with fixed seeds; a failure names its seed and
// step. Random picture files through Open, and long random sequences of
// canvas, swatch and command events through the editor.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "fault_support.hpp"
#include "files/formats.hpp"

namespace quorvane::fault {
namespace {

constexpr std::uint64_t kSeeds[] = {1, 20240607, 0xC0FFEE};

// The palette row of each attribute byte, -1 for none, found by scanning
// the palette here rather than trusting the reader's own table.
std::array<int, 256> RowOfAttribute() {
  std::array<int, 256> rows;
  rows.fill(-1);
  for (int i = 0; i < kPaletteSize; ++i) {
    const int a = int(Palette[i].attribute & 0xFF);
    if (rows[a] < 0) rows[a] = i;
  }
  return rows;
}

// Cells whose attribute is not that of their palette row, as text; empty
// when every cell agrees.
std::string Disagreements(const Picture& p) {
  std::ostringstream out;
  for (int n = 0; n < kCellCount; ++n) {
    const int index = p.IndexAt(n);
    if (index >= kPaletteSize) {
      out << " cell " << n << " index " << index;
    } else if (p.AttributeAt(n) != (Palette[index].attribute & 0xFF)) {
      out << " cell " << n << " index " << index << " attribute " << int(p.AttributeAt(n));
    }
  }
  return out.str();
}

bool SameLiveAreas(const Picture& a, const Picture& b) {
  return std::equal(a.ScreenImage.begin(), a.ScreenImage.begin() + kScreenFileSize,
                    b.ScreenImage.begin()) &&
         std::equal(a.IndexGrid.begin(), a.IndexGrid.begin() + kCellCount, b.IndexGrid.begin());
}

// --- Random files through Open ----------------------------------------------

enum class FileKind {
  Indices,            // .53c, every byte a palette row
  IndicesWithStrays,  // .53c, a few bytes of 72-255 among them
  AnyBytes53c,        // .53c, uniform bytes
  Attributes,         // .atr, palette attributes only
  AttributesMixed,    // .atr, palette attributes and bytes of no row (flash, ink < paper)
  AnyBytesAtr,        // .atr, uniform bytes
};

constexpr FileKind kFileKinds[] = {FileKind::Indices,         FileKind::IndicesWithStrays,
                                   FileKind::AnyBytes53c,     FileKind::Attributes,
                                   FileKind::AttributesMixed, FileKind::AnyBytesAtr};

bool IsAtr(FileKind kind) { return kind >= FileKind::Attributes; }

PictureBytes RandomFile(FileKind kind, std::mt19937_64& rng) {
  std::uniform_int_distribution<int> byte(0, 255), row(0, kPaletteSize - 1), cell(0, 767);
  PictureBytes bytes;
  for (auto& b : bytes) {
    switch (kind) {
      case FileKind::Indices:
      case FileKind::IndicesWithStrays:
        b = std::uint8_t(row(rng));
        break;
      case FileKind::Attributes:
        b = std::uint8_t(Palette[row(rng)].attribute);
        break;
      case FileKind::AttributesMixed:
        b = std::uint8_t(rng() % 2 ? Palette[row(rng)].attribute : byte(rng));
        break;
      default:
        b = std::uint8_t(byte(rng));
        break;
    }
  }
  if (kind == FileKind::IndicesWithStrays) {
    std::uniform_int_distribution<int> stray(kPaletteSize, 255), count(1, 4);
    for (int k = count(rng); k > 0; --k) bytes[cell(rng)] = std::uint8_t(stray(rng));
    if (rng() % 4 == 0) bytes[rng() % 2 ? 0 : 767] = std::uint8_t(rng() % 2 ? 72 : 255);
  }
  return bytes;
}

class RandomFiles : public EditorTest {
 protected:
  TempDir dir;
};

TEST_F(RandomFiles, OpenKeepsIndicesInThePaletteAndLoadsOrRefusesWhole) {
  const std::array<int, 256> row_of = RowOfAttribute();
  constexpr int kFilesPerKind = 300;
  for (std::uint64_t seed : kSeeds) {
    std::mt19937_64 rng(seed);
    for (int i = 0; i < kFilesPerKind; ++i) {
      for (FileKind kind : kFileKinds) {
        SCOPED_TRACE(testing::Message()
                     << "seed " << seed << ", file " << i << ", kind " << int(kind));
        const PictureBytes bytes = RandomFile(kind, rng);
        const std::string path = dir / (IsAtr(kind) ? "random.atr" : "random.53c");
        WriteBytes(path, Bytes(bytes.begin(), bytes.end()));
        const Picture before = editor.GetPicture();
        shell.Reset();
        shell.answers.push_back({path, IsAtr(kind) ? 1 : 0});
        editor.Dispatch(kCommandOpen);
        const Picture& after = editor.GetPicture();

        ASSERT_EQ(FirstIndexOffPalette(after), -1);
        // The bitmap and the snapshots are never loaded into.
        ASSERT_TRUE(std::equal(after.ScreenImage.begin(), after.ScreenImage.begin() + kBitmapSize,
                               before.ScreenImage.begin()));
        ASSERT_TRUE(std::equal(after.ScreenImage.begin() + kAttributeSnapshotOffset,
                               after.ScreenImage.end(),
                               before.ScreenImage.begin() + kAttributeSnapshotOffset));
        ASSERT_TRUE(std::equal(after.IndexGrid.begin() + kIndexSnapshotOffset,
                               after.IndexGrid.end(),
                               before.IndexGrid.begin() + kIndexSnapshotOffset));
        if (!IsAtr(kind)) {
          const bool valid = std::all_of(bytes.begin(), bytes.end(),
                                         [](std::uint8_t b) { return b < kPaletteSize; });
          if (valid) {
            ASSERT_EQ(shell.messages, Messages{});
            ASSERT_EQ(Disagreements(after), "");
            ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), after.IndexGrid.begin()));
          } else {
            ASSERT_EQ(shell.messages, (Messages{{"File open", "not a 53c picture:\r\n" + path}}));
            ASSERT_TRUE(SamePicture(after, before));
          }
        } else {
          ASSERT_EQ(shell.messages, Messages{});
          for (int n = 0; n < kCellCount; ++n) {
            ASSERT_EQ(after.AttributeAt(n), bytes[n]) << "cell " << n;
            const int row = row_of[bytes[n]];
            ASSERT_EQ(after.IndexAt(n), row >= 0 ? row : before.IndexAt(n))
                << "cell " << n << " attribute " << int(bytes[n]);
          }
        }
      }
    }
  }
}

// --- Random event sequences ---------------------------------------------------

// One step of a session: a canvas event, the canvas losing the mouse, a
// swatch event or a command.
struct Step {
  enum Kind { Canvas, CancelPress, Swatch, Command } kind = Canvas;
  CanvasEvent event;
  int number = 0;  // swatch or command
};

std::ostream& operator<<(std::ostream& os, const Step& s) {
  switch (s.kind) {
    case Step::Canvas: {
      static const char* const kKinds[] = {"Press", "Move", "Release", "Enter", "Leave", "Wheel"};
      return os << kKinds[int(s.event.kind)] << " (" << s.event.x << ", " << s.event.y
                << ") buttons " << s.event.buttons << " button " << s.event.button;
    }
    case Step::CancelPress:
      return os << "press cancelled";
    case Step::Swatch:
      return os << "swatch " << s.number;
    case Step::Command:
      return os << "command " << s.number;
  }
  return os;
}

// Pointer coordinates: mostly on the canvas, often just off it (-15..-1
// still maps to cell 0), sometimes dragged far off, rarely absurd.
double Coordinate(std::mt19937_64& rng, double extent) {
  static constexpr double kAbsurd[] = {-1e9,
                                       1e9,
                                       -1e12,
                                       1e300,
                                       -std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::quiet_NaN(),
                                       -0.0,
                                       -15.999,
                                       511.999};
  const int r = int(rng() % 1000);
  if (r < 600) return std::uniform_real_distribution<double>(0, extent)(rng);
  if (r < 800) return std::uniform_real_distribution<double>(-64, extent + 64)(rng);
  if (r < 930) return double(std::uniform_int_distribution<int>(-4096, int(extent) + 4096)(rng));
  if (r < 998) return std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
  return kAbsurd[rng() % std::size(kAbsurd)];
}

Step RandomStep(std::mt19937_64& rng) {
  Step s;
  const int r = int(rng() % 100);
  if (r < 70) {
    const int k = int(rng() % 100);
    using K = CanvasEventKind;
    s.event.kind = k < 50   ? K::Move
                   : k < 70 ? K::Press
                   : k < 92 ? K::Release
                            : (k < 95 ? K::Enter : (k < 98 ? K::Leave : K::Wheel));
    s.event.x = Coordinate(rng, kImageWidth);
    s.event.y = Coordinate(rng, kImageHeight);
    s.event.buttons = unsigned(rng() % 8);
    // Mostly the left button goes down and up; now and then another.
    static constexpr unsigned kButtons[] = {kLeftButton, kLeftButton,  kLeftButton,
                                            kLeftButton, kRightButton, kMiddleButton};
    if (s.event.kind == K::Press || s.event.kind == K::Release)
      s.event.button = kButtons[rng() % std::size(kButtons)];
  } else if (r < 72) {
    s.kind = Step::CancelPress;
  } else if (r < 80) {
    s.kind = Step::Swatch;
    s.number = std::uniform_int_distribution<int>(-1, kPaletteSize + 2)(rng);
  } else {
    // Tools most often; then views and grid, New, cancelled Open and Save,
    // and numbers the table does not know.
    static constexpr int kCommands[] = {8, 9, 10, 11, 12, 8, 9, 10, 11, 12, 10, 12,
                                        4, 5, 6,  4,  5,  6, 0, 1,  2,  7,  13, -1};
    s.kind = Step::Command;
    s.number = kCommands[rng() % std::size(kCommands)];
  }
  return s;
}

// How often each interesting situation came up, so a sequence that never
// reaches one fails rather than passing for nothing.
struct Coverage {
  long anchored_previews = 0;
  long pen_paints = 0;
  long shapes_drawn = 0;
  long fills = 0;
  long fill_refusals = 0;
};

class RandomSessions : public testing::TestWithParam<std::uint64_t> {};

TEST_P(RandomSessions, EveryEventKeepsThePictureValidAndPreviewsLeaveNoTrace) {
  constexpr long kSteps = 100000;
  const std::uint64_t seed = GetParam();
  std::mt19937_64 rng(seed);
  FakeShell shell;
  Editor editor(shell);
  editor.Start();
  const Picture& picture = editor.GetPicture();
  const Picture initial = picture;
  Coverage seen;
  bool pressed = false;  // a left press on the canvas whose release would click

  for (long step = 0; step < kSteps; ++step) {
    const Step s = RandomStep(rng);
    const Picture before = picture;
    const int tool = editor.CurrentTool();
    const bool anchored = editor.AnchorCell().has_value();
    const std::size_t messages_before = shell.messages.size();
    const Cell cell = CellAtPoint(s.event.x, s.event.y);
    const int index_under = InGrid(cell) ? before.IndexAt(CellNumber(cell)) : -1;

    switch (s.kind) {
      case Step::Canvas:
        editor.HandleCanvasEvent(s.event);
        break;
      case Step::CancelPress:
        editor.CancelPress();
        break;
      case Step::Swatch:
        editor.HandleSwatchEvent(s.number);
        break;
      case Step::Command:
        editor.Dispatch(s.number);
        break;
    }

    SCOPED_TRACE(testing::Message() << "seed " << seed << ", step " << step << ": " << s
                                    << ", tool " << tool << (anchored ? ", anchored" : ""));
    ASSERT_EQ(Disagreements(picture), "");
    ASSERT_TRUE(std::equal(picture.ScreenImage.begin(), picture.ScreenImage.begin() + kBitmapSize,
                           initial.ScreenImage.begin()))
        << "the bitmap changed";
    const std::optional<Cell> anchor = editor.AnchorCell();
    ASSERT_TRUE(!anchor || InGrid(*anchor)) << "anchor " << *anchor;
    ASSERT_GE(editor.CurrentColour(), 0);
    ASSERT_LT(editor.CurrentColour(), kPaletteSize);
    // Status field 0 shows a swatch image by this number.
    ASSERT_EQ(shell.colour, editor.CurrentColour()) << "status shows another colour";
    ASSERT_GE(editor.CurrentTool(), kCommandPen);
    ASSERT_LE(editor.CurrentTool(), kCommandCircle);

    // What may change the picture, and how.
    const bool canvas = s.kind == Step::Canvas;
    const bool move = canvas && s.event.kind == CanvasEventKind::Move;
    const bool left = s.event.button == kLeftButton;
    const bool inside =
        s.event.x >= 0 && s.event.x < kImageWidth && s.event.y >= 0 && s.event.y < kImageHeight;
    const bool click =
        canvas && s.event.kind == CanvasEventKind::Release && left && pressed && inside;
    if (canvas && left && s.event.kind == CanvasEventKind::Press) pressed = true;
    if ((canvas && left && s.event.kind == CanvasEventKind::Release) || s.kind == Step::CancelPress)
      pressed = false;
    const bool pen = tool == kCommandPen && ((move && (s.event.buttons & kLeftButton)) || click);
    const bool shape = click && anchored && (tool == kCommandLine || tool == kCommandCircle);
    const bool fill = click && tool == kCommandFill;
    const bool new_picture = s.kind == Step::Command && s.number == kCommandNew;
    if (move && anchored && (tool == kCommandLine || tool == kCommandCircle))
      ++seen.anchored_previews;

    if (!(pen || shape || fill || new_picture)) {
      ASSERT_TRUE(SameLiveAreas(picture, before)) << "the picture changed";
    } else {
      // Every changed cell took the colour in use; the Pen touches only its cell.
      for (int n = 0; n < kCellCount; ++n) {
        if (picture.IndexAt(n) == before.IndexAt(n)) continue;
        ASSERT_EQ(picture.IndexAt(n), editor.CurrentColour()) << "cell " << n;
        if (pen) {
          ASSERT_EQ(n, CellNumber(cell)) << "the Pen painted off its cell";
        }
      }
      if (new_picture) {
        ASSERT_EQ(CellsWithIndex(picture, editor.CurrentColour()).size(), 768u);
      }
      seen.pen_paints += pen;
      seen.shapes_drawn += shape;
    }

    // The only message is the Fill's, for a cell already in the colour.
    const bool refused = fill && index_under == editor.CurrentColour();
    ASSERT_EQ(shell.messages.size(), messages_before + (refused ? 1 : 0));
    if (refused) {
      ASSERT_EQ(shell.messages.back(), (Message{"Fill", "try another color"}));
      ASSERT_TRUE(SameLiveAreas(picture, before));
    }
    seen.fills += fill && !refused;
    seen.fill_refusals += refused;
  }

  std::printf(
      "seed %llu: %ld anchored previews, %ld pen paints, %ld shapes, %ld fills, %ld "
      "refused fills\n",
      static_cast<unsigned long long>(seed), seen.anchored_previews, seen.pen_paints,
      seen.shapes_drawn, seen.fills, seen.fill_refusals);
  EXPECT_GT(seen.anchored_previews, 1000);
  EXPECT_GT(seen.pen_paints, 1000);
  EXPECT_GT(seen.shapes_drawn, 100);
  EXPECT_GT(seen.fills, 100);
  EXPECT_GT(seen.fill_refusals, 10);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomSessions, testing::ValuesIn(kSeeds),
                         [](const testing::TestParamInfo<std::uint64_t>& info) {
                           return "seed_" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace quorvane::fault
