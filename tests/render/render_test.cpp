#include "render/render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "../support/compose_canvas.hpp"
#include "tools/shapes.hpp"

namespace quorvane {
namespace {

struct Rgb {
  int r, g, b;
  friend bool operator==(Rgb, Rgb) = default;
};

std::ostream& operator<<(std::ostream& os, Rgb c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

Rgb At(const RgbImage& image, int x, int y) {
  const std::uint8_t* p = image.Pixel(x, y);
  return {p[0], p[1], p[2]};
}

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kGrey{127, 127, 127};
constexpr Rgb kWhite{255, 255, 255};

// The buffers are big; keep them off the stack.
struct Frame {
  std::unique_ptr<RgbImage> image = std::make_unique<RgbImage>();
  std::unique_ptr<RgbImage> canvas = std::make_unique<RgbImage>();
  void Render(const Picture& p, View view, CanvasOverlay overlay = {}) {
    RenderPicture(p, view, overlay, *image, *canvas);
  }
};

void ExpectFilledRect(const RgbImage& image, int x0, int y0, int w, int h, Rgb colour) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) ASSERT_EQ(At(image, x, y), colour) << x << "," << y;
}

TEST(RenderFlat, CellsAreSolidSquaresInTheirPaletteColour) {
  Picture p;
  p.SetCurrentColour(12);
  p.SetCell(0, 0);
  p.SetCurrentColour(20);
  p.SetCell(31, 23);
  Frame f;
  f.Render(p, View::Flat53c);
  ExpectFilledRect(*f.image, 0, 0, 16, 16, {96, 0, 0});
  ExpectFilledRect(*f.image, 16, 0, 16, 16, kBlack);
  ExpectFilledRect(*f.image, 496, 368, 16, 16, {255, 127, 0});
}

TEST(RenderFlat, EveryPixelShowsItsCellIndexColour) {
  Picture p;
  std::mt19937 random(7);
  for (int n = 0; n < kCellCount; ++n) {
    p.SetCurrentColour(int(random() % 72));
    p.SetCell(n % 32, n / 32);
  }
  Frame f;
  f.Render(p, View::Flat53c);
  for (int y = 0; y < kImageHeight; ++y)
    for (int x = 0; x < kImageWidth; ++x) {
      const std::uint32_t c = Palette[p.IndexGrid[32 * (y / 16) + x / 16]].colour;
      ASSERT_EQ(At(*f.image, x, y), (Rgb{RedOf(c), GreenOf(c), BlueOf(c)})) << x << "," << y;
    }
}

TEST(RenderZx, CheckerboardShowsInkAndPaperInTwoByTwoPixels) {
  Picture p;
  p.SetCurrentColour(12);  // red ink on black paper, attribute 2
  p.SetCell(0, 0);
  Frame f;
  f.Render(p, View::Zx);
  ExpectFilledRect(*f.image, 0, 0, 2, 2, kBlack);
  ExpectFilledRect(*f.image, 2, 0, 2, 2, {192, 0, 0});
  ExpectFilledRect(*f.image, 0, 2, 2, 2, {192, 0, 0});
  ExpectFilledRect(*f.image, 2, 2, 2, 2, kBlack);
}

// A plain per-pixel model of the Spectrum screen, written from the hardware
// description rather than from the renderer.
Rgb SpectrumPixel(const Picture& p, int sx, int sy) {
  const int address = 2048 * (sy / 64) + 256 * (sy % 8) + 32 * ((sy / 8) % 8) + sx / 8;
  const bool ink = (p.ScreenImage[address] >> (7 - sx % 8)) & 1;
  const int a = p.ScreenImage[6144 + 32 * (sy / 8) + sx / 8];
  const int colour = ink ? (a & 7) : ((a >> 3) & 7);
  const int level = (a & 64) ? 255 : 192;
  return {(colour & 2) ? level : 0, (colour & 4) ? level : 0, (colour & 1) ? level : 0};
}

TEST(RenderZx, MatchesTheScreenModelForAnyBitmapAndAttributes) {
  Picture p;
  std::mt19937 random(11);
  for (std::size_t i = 0; i < kScreenFileSize; ++i) p.ScreenImage[i] = std::uint8_t(random());
  Frame f;
  f.Render(p, View::Zx);
  for (int y = 0; y < kImageHeight; ++y)
    for (int x = 0; x < kImageWidth; ++x)
      ASSERT_EQ(At(*f.image, x, y), SpectrumPixel(p, x / 2, y / 2)) << x << "," << y;
}

TEST(RenderZx, ReadsEachScreenLineFromItsDisplayFileOffset) {
  const std::pair<int, int> lines[] = {{0, 0},     {1, 256},   {7, 1792},  {8, 32},
                                       {63, 2016}, {64, 2048}, {191, 6112}};
  for (auto [line, offset] : lines) {
    Picture p;
    std::fill_n(p.ScreenImage.begin(), kBitmapSize, 0);
    p.SetCurrentColour(2);  // white ink on black paper
    p.NewPicture();
    p.ScreenImage[offset] = 0xFF;
    Frame f;
    f.Render(p, View::Zx);
    for (int sy = 0; sy < 192; ++sy)
      ASSERT_EQ(At(*f.image, 0, 2 * sy), (sy == line ? Rgb{192, 192, 192} : kBlack))
          << "offset " << offset << " screen line " << sy;
  }
}

TEST(RenderZx, FlashIsIgnoredAndBrightRaisesOnlySetBits) {
  struct Case {
    std::uint8_t attribute;
    Rgb paper, ink;  // (0,0) is paper in the checkerboard, (2,0) ink
  };
  const Case cases[] = {
      {0x40, kBlack, kBlack},                // bright black stays black
      {0x38, {192, 192, 192}, kBlack},       // no palette row: white paper, black ink
      {0xB8, {192, 192, 192}, kBlack},       // the same with flash
      {0x7A, {255, 255, 255}, {255, 0, 0}},  // bright red ink on bright white
      {0xFA, {255, 255, 255}, {255, 0, 0}},  // and flashing
      {0x0D, {0, 0, 192}, {0, 192, 192}},    // cyan ink on blue paper
  };
  for (const Case& c : cases) {
    Picture p;
    p.ScreenImage[kAttributeOffset] = c.attribute;
    Frame f;
    f.Render(p, View::Zx);
    EXPECT_EQ(At(*f.image, 0, 0), c.paper) << int(c.attribute);
    EXPECT_EQ(At(*f.image, 2, 0), c.ink) << int(c.attribute);
  }
}

TEST(RenderPicture, SwitchingViewsKeepsThePicture) {
  Picture p;
  p.SetCurrentColour(33);
  p.NewPicture();
  Frame f;
  f.Render(p, View::Flat53c);
  const auto flat = std::make_unique<RgbImage>(*f.image);
  f.Render(p, View::Zx);
  EXPECT_NE(f.image->pixels, flat->pixels);
  f.Render(p, View::Flat53c);
  EXPECT_EQ(f.image->pixels, flat->pixels);
}

TEST(ComposeCanvas, GridCoversTopAndLeftEdgesOfEveryCell) {
  Picture p;
  Frame f;
  f.Render(p, View::Flat53c, {.grid = true, .pointer_x = 200, .pointer_y = 200});
  for (int y = 0; y < kImageHeight; ++y) {
    ASSERT_EQ(At(*f.canvas, 496, y), kGrey) << y;
    ASSERT_EQ(At(*f.canvas, 0, y), kGrey) << y;
    ASSERT_EQ(At(*f.canvas, 511, y), y % 16 ? kBlack : kGrey) << y;
  }
  for (int x = 0; x < kImageWidth; ++x) {
    ASSERT_EQ(At(*f.canvas, x, 368), kGrey) << x;
    ASSERT_EQ(At(*f.canvas, x, 383), x % 16 ? kBlack : kGrey) << x;
  }
  EXPECT_EQ(At(*f.canvas, 17, 17), kBlack);
  // The image itself never gets the overlays.
  for (int y = 0; y < kImageHeight; ++y)
    for (int x = 0; x < kImageWidth; ++x) ASSERT_EQ(At(*f.image, x, y), kBlack);
}

// Which pixels of the canvas the cursor box made white (on a black picture).
std::vector<std::pair<int, int>> WhitePixels(const RgbImage& canvas) {
  std::vector<std::pair<int, int>> white;
  for (int y = 0; y < kImageHeight; ++y)
    for (int x = 0; x < kImageWidth; ++x)
      if (At(canvas, x, y) == kWhite) white.emplace_back(x, y);
  return white;
}

std::vector<std::pair<int, int>> BoxOutline(int left, int top) {
  std::vector<std::pair<int, int>> box;
  for (int y = top; y < top + 16; ++y)
    for (int x = left; x < left + 16; ++x)
      if (y == top || y == top + 15 || x == left || x == left + 15) box.emplace_back(x, y);
  return box;
}

TEST(ComposeCanvas, CursorBoxFramesTheCellUnderThePointer) {
  struct Case {
    double x, y;
    std::vector<std::pair<int, int>> box;
  };
  const Case cases[] = {
      {0, 0, BoxOutline(0, 0)},
      {15.9, 15.9, BoxOutline(0, 0)},
      {-10, 100, BoxOutline(0, 96)},
      {511, 383, BoxOutline(496, 368)},
      {200, -15, BoxOutline(192, 0)},
      {-16, 100, {}},
      {520, 100, {}},
      {100, 384, {}},
  };
  Picture p;
  Frame f;
  for (const Case& c : cases) {
    f.Render(p, View::Flat53c, {.grid = false, .pointer_x = c.x, .pointer_y = c.y});
    EXPECT_EQ(WhitePixels(*f.canvas), c.box) << c.x << "," << c.y;
  }
}

TEST(ComposeCanvas, CursorBoxIsDrawnOverTheGrid) {
  Picture p;
  Frame f;
  f.Render(p, View::Flat53c, {.grid = true, .pointer_x = 40, .pointer_y = 40});
  EXPECT_EQ(At(*f.canvas, 32, 32), kWhite);
  EXPECT_EQ(At(*f.canvas, 40, 32), kWhite);
  EXPECT_EQ(At(*f.canvas, 48, 40), kGrey);  // next cell's left edge, outside the box
  EXPECT_EQ(At(*f.canvas, 40, 40), kBlack);
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// The canvas words a full render gives: the reference for the cell-wise one.
std::vector<std::uint32_t> FullCanvasWords(const Picture& p, View view, CanvasOverlay overlay) {
  Frame f;
  f.Render(p, view, overlay);
  std::vector<std::uint32_t> words(std::size_t(kImageWidth) * kImageHeight);
  for (int y = 0; y < kImageHeight; ++y)
    for (int x = 0; x < kImageWidth; ++x) {
      const std::uint8_t* px = f.canvas->Pixel(x, y);
      words[std::size_t(y) * kImageWidth + x] = 0xFF000000u | px[0] << 16 | px[1] << 8 | px[2];
    }
  return words;
}

// Every changed cell lies in exactly one block, and no block holds an
// unchanged cell: the blocks are the changed cells, nothing more or less.
std::vector<int> CellsIn(std::span<const CellRect> rects) {
  std::vector<int> cells;
  for (const CellRect& r : rects)
    for (int row = r.row; row < r.row + r.rows; ++row)
      for (int column = r.column; column < r.column + r.columns; ++column)
        cells.push_back(CellNumber({column, row}));
  std::sort(cells.begin(), cells.end());
  return cells;
}

// Draws step after step cell-wise and checks each result against a full
// render of the same state, and the changed blocks against the cells whose
// pixels really changed.
class CellWise {
 public:
  void Step(const Picture& p, View view, CanvasOverlay overlay, const std::string& what) {
    SCOPED_TRACE(what);
    const std::vector<std::uint32_t> before(canvas->pixels.begin(), canvas->pixels.end());
    const std::span<const CellRect> rects = renderer.Render(p, view, overlay, *image, *canvas);
    Frame full;
    full.Render(p, view, overlay);
    ASSERT_TRUE(image->pixels == full.image->pixels) << "image differs from a full render";
    const std::vector<std::uint32_t> expected = FullCanvasWords(p, view, overlay);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), canvas->pixels.begin()))
        << "canvas differs from a full render";
    std::vector<int> differing;
    for (int n = 0; n < kCellCount; ++n) {
      const int x0 = 16 * (n % kColumns), y0 = 16 * (n / kColumns);
      bool same = true;
      for (int y = y0; y < y0 + 16 && same; ++y)
        same = std::equal(before.begin() + y * kImageWidth + x0,
                          before.begin() + y * kImageWidth + x0 + 16,
                          canvas->pixels.begin() + y * kImageWidth + x0);
      if (!same) differing.push_back(n);
    }
    last = CellsIn(rects);
    // A block may hold a cell drawn again to the same pixels (a cell whose
    // inputs changed but not its look), never miss one that changed.
    EXPECT_TRUE(std::includes(last.begin(), last.end(), differing.begin(), differing.end()));
  }

  CanvasRenderer renderer;
  std::unique_ptr<RgbImage> image = std::make_unique<RgbImage>();
  std::unique_ptr<CanvasImage> canvas = std::make_unique<CanvasImage>();
  std::vector<int> last;  // cells of the last render's blocks
};

TEST(CanvasRenderer, EverySequenceEqualsAFullRenderAndReportsWhatChanged) {
  CellWise cw;
  Picture p;
  auto at = [](double x, double y, bool grid) { return CanvasOverlay{grid, x, y}; };
  cw.Step(p, View::Flat53c, at(0, 0, false), "start-up");
  EXPECT_EQ(cw.last.size(), std::size_t(kCellCount)) << "the first render draws every cell";
  cw.Step(p, View::Flat53c, at(5, 5, false), "a move within cell (0, 0)");
  EXPECT_TRUE(cw.last.empty());
  cw.Step(p, View::Flat53c, at(100, 40, false), "the box moves to (6, 2)");
  EXPECT_EQ(cw.last, (std::vector<int>{0, CellNumber({6, 2})}));
  p.SetCurrentColour(15);
  p.SetCell(7, 2);
  cw.Step(p, View::Flat53c, at(120, 40, false), "the Pen paints (7, 2) and the box follows");
  EXPECT_EQ(cw.last, (std::vector<int>{CellNumber({6, 2}), CellNumber({7, 2})}));
  cw.Step(p, View::Zx, at(0, 0, false), "view change");
  EXPECT_EQ(cw.last.size(), std::size_t(kCellCount));
  cw.Step(p, View::Zx, at(0, 0, true), "grid on");
  EXPECT_EQ(cw.last.size(), std::size_t(kCellCount));

  // Line and Circle previews drawn on the picture and taken back, moving
  // away and back again, at the edges and beyond.
  const Cell anchor{3, 3};
  const struct {
    double x, y;
    bool circle;
  } previews[] = {{500, 380, false},  {-10, 200, false}, {260, -5, false}, {500, 380, false},
                  {56, 56, false},    {300, 200, true},  {60, 60, true},   {300, 200, true},
                  {-200, -200, true}, {511, 383, false}};
  for (View view : {View::Zx, View::Flat53c}) {
    for (const auto& m : previews) {
      const Cell end = CellAtPoint(m.x, m.y);
      p.TakeSnapshot();
      p.SetCurrentColour(m.circle ? 40 : 12);
      if (m.circle) {
        DrawCircle(p, anchor.column, anchor.row, CircleRadius(anchor, end));
      } else {
        DrawLine(p, 3, 3, std::int16_t(end.column), std::int16_t(end.row));
      }
      cw.Step(p, view, at(m.x, m.y, true),
              "preview to " + std::to_string(m.x) + "," + std::to_string(m.y));
      p.RestoreSnapshot();
    }
    cw.Step(p, view, at(0, 0, true), "back to the picture");
    cw.Step(p, view == View::Zx ? View::Flat53c : View::Zx, at(0, 0, true), "view change");
  }

  // Cursor box at the edges and off the canvas, grid off again.
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{
           {511, 383}, {-15, -15}, {-16, 100}, {520, 100}, {0, 383}, {511, 0}, {100, 384}})
    cw.Step(p, View::Flat53c, at(x, y, false),
            "box at " + std::to_string(x) + "," + std::to_string(y));
  cw.Step(p, View::Flat53c, at(100, 384, false), "the box stays off the canvas");
  EXPECT_TRUE(cw.last.empty());
}

TEST(CanvasRenderer, RandomBitmapsAttributesAndIndicesEqualAFullRender) {
  CellWise cw;
  Picture p;
  std::mt19937 random(29);
  for (int step = 0; step < 40; ++step) {
    // A few cells at a time, of every input: bitmap bytes (an .atr-loaded or
    // hand-made screen), attributes without a palette row, indices.
    for (int k = 0; k < 6; ++k) {
      p.ScreenImage[random() % kScreenFileSize] = std::uint8_t(random());
      p.IndexGrid[random() % kCellCount] = std::uint8_t(random() % kPaletteSize);
    }
    const View view = (step / 10) % 2 ? View::Zx : View::Flat53c;
    cw.Step(p, view, {step % 3 == 0, double(random() % 600) - 40, double(random() % 460) - 40},
            "random step " + std::to_string(step));
  }
}

}  // namespace
}  // namespace quorvane
