#include "render/render.hpp"

#include <bit>
#include <cstring>
#include <initializer_list>

namespace quorvane {

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

// Both passes run on every mouse move. They write each line once, left to
// right, in whole 16-pixel cell rows (48 bytes) built in vector registers,
// and copy finished lines rather than drawing them again.
constexpr int kCellRowBytes = 3 * kCellPixels;

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
static_assert(std::endian::native == std::endian::little, "cell rows are built from words");

// A cell row in registers.
struct CellRow {
  Bytes16 v0, v1, v2;
};

// The same as a table entry (vector elements cannot be set in constexpr).
struct alignas(16) CellRowBytes {
  std::uint8_t bytes[kCellRowBytes];
};

inline CellRow Load(const std::uint8_t* p) {
  CellRow row;
  std::memcpy(&row.v0, p, 16);
  std::memcpy(&row.v1, p + 16, 16);
  std::memcpy(&row.v2, p + 32, 16);
  return row;
}

inline CellRow Load(const CellRowBytes& entry) { return Load(entry.bytes); }

inline void Store(std::uint8_t* p, const CellRow& row) {
  std::memcpy(p, &row.v0, 16);
  std::memcpy(p + 16, &row.v1, 16);
  std::memcpy(p + 32, &row.v2, 16);
}

inline CellRow Select(const CellRow& mask, const CellRow& on, const CellRow& off) {
  return {(on.v0 & mask.v0) | (off.v0 & ~mask.v0), (on.v1 & mask.v1) | (off.v1 & ~mask.v1),
          (on.v2 & mask.v2) | (off.v2 & ~mask.v2)};
}

constexpr CellRowBytes SolidRow(Rgb c) {
  CellRowBytes row{};
  for (int i = 0; i < kCellPixels; ++i) {
    row.bytes[3 * i] = c.r;
    row.bytes[3 * i + 1] = c.g;
    row.bytes[3 * i + 2] = c.b;
  }
  return row;
}

// The sixteen Spectrum colours, indexed by bright * 8 + colour number (blue
// bit 0, red bit 1, green bit 2). Flash has no entry: it is ignored. Both
// pixel forms' colour tables are made from this one.
constexpr std::array<Rgb, 16> MakeZxRgb() {
  std::array<Rgb, 16> table{};
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t level = (i & 8) ? 255 : 192;
    auto on = [&](int bit) { return static_cast<std::uint8_t>((i >> bit) & 1 ? level : 0); };
    table[i] = {on(1), on(2), on(0)};
  }
  return table;
}

constexpr std::array<Rgb, 16> kZxRgb = MakeZxRgb();

// An attribute's ink and paper in the tables built from kZxRgb: bright
// (bit 6) shifted to 8 rather than tested, on the "ZX" view's hot path.
constexpr int BrightEntry(Attribute a) { return a >> 3 & 8; }
constexpr int InkEntry(Attribute a) { return BrightEntry(a) | InkOf(a); }
constexpr int PaperEntry(Attribute a) { return BrightEntry(a) | PaperOf(a); }

// Marks one pixel of a cell row of 24-bit pixels.
constexpr void SetAllBits(CellRowBytes& row, int pixel) {
  for (int i = 0; i < 3; ++i) row.bytes[3 * pixel + i] = 0xFF;
}

// For each bitmap byte, one cell row with all bits set over its ink pixels:
// the leftmost pixel is bit 7 and each covers two canvas pixels. `Row` is a
// row of either pixel form, with a SetAllBits of its own.
template <typename Row>
constexpr std::array<Row, 256> MakeInkMasks() {
  std::array<Row, 256> table{};
  for (int byte = 0; byte < 256; ++byte)
    for (int pixel = 0; pixel < kCellPixels; ++pixel)
      if ((byte >> (7 - pixel / 2)) & 1) SetAllBits(table[byte], pixel);
  return table;
}

constexpr std::array<CellRowBytes, 16> MakeZxColours() {
  std::array<CellRowBytes, 16> table{};
  for (int i = 0; i < 16; ++i) table[i] = SolidRow(kZxRgb[i]);
  return table;
}

constexpr std::array<CellRowBytes, 16> kZxColours = MakeZxColours();
constexpr std::array<CellRowBytes, 256> kInkMasks = MakeInkMasks<CellRowBytes>();

// Copies one finished line. The size is hidden from the optimiser so that it
// calls the library memcpy instead of inlining a string instruction, which is
// several times slower at 1.5 KB.
inline void CopyLine(std::uint8_t* to, const std::uint8_t* from) {
  std::size_t size = kImageStride;
  asm("" : "+r"(size));
  std::memcpy(to, from, size);
}

// Sixteen pixels of a display colour (red in the low byte), built in
// registers (a table entry would be assembled through memory and stall):
// eight pixels are three 64-bit words of shifted copies.
inline CellRow SolidCellRow(std::uint32_t colour) {
  using Words = std::uint64_t __attribute__((vector_size(16)));
  const std::uint64_t c = colour & 0xFFFFFF;
  const std::uint64_t w0 = c | c << 24 | c << 48;
  const std::uint64_t w1 = c >> 16 | c << 8 | c << 32 | c << 56;
  const std::uint64_t w2 = c >> 8 | c << 16 | c << 40;
  return {Bytes16(Words{w0, w1}), Bytes16(Words{w2, w0}), Bytes16(Words{w1, w2})};
}

std::uint8_t* LineAt(RgbImage& image, int y) {
  return image.pixels.data() + std::size_t(y) * kImageStride;
}

void RenderFlat(const Picture& picture, RgbImage& image) {
  for (int r = 0; r < kRows; ++r) {
    std::uint8_t* band = LineAt(image, r * kCellPixels);
    for (int c = 0; c < kColumns; ++c)
      Store(band + c * kCellRowBytes,
            SolidCellRow(Palette[picture.IndexGrid[kColumns * r + c]].colour));
    for (int line = 1; line < kCellPixels; ++line) CopyLine(band + line * kImageStride, band);
  }
}

// A screen line whose bitmap bytes match one of the two lines above it in
// the same cell row (same attributes) has the same pixels, so it is copied
// rather than drawn: the checkerboard repeats every other line.
int SameLineAbove(const std::uint8_t* screen, int y) {
  const std::uint8_t* bits = screen + BitmapLineOffset(y);
  for (int back = 1; back <= 2 && back <= (y & 7); ++back) {
    if (std::memcmp(bits, screen + BitmapLineOffset(y - back), kColumns) == 0) return y - back;
  }
  return -1;
}

void RenderZx(const Picture& picture, RgbImage& image) {
  const std::uint8_t* screen = picture.ScreenImage.data();
  for (int y = 0; y < 192; ++y) {
    std::uint8_t* line = LineAt(image, 2 * y);
    if (const int same = SameLineAbove(screen, y); same >= 0) {
      CopyLine(line, LineAt(image, 2 * same));
    } else {
      const std::uint8_t* bits = screen + BitmapLineOffset(y);
      const std::uint8_t* attrs = screen + kAttributeOffset + kColumns * (y >> 3);
      for (int x = 0; x < kColumns; ++x) {
        Store(line + x * kCellRowBytes,
              Select(Load(kInkMasks[bits[x]]), Load(kZxColours[InkEntry(attrs[x])]),
                     Load(kZxColours[PaperEntry(attrs[x])])));
      }
    }
    CopyLine(line + kImageStride, line);
  }
}

// The canvas in 32-bit words, one cell row (16 pixels, 64 bytes) at a time.
using Words4 = std::uint32_t __attribute__((vector_size(16)));

struct CanvasRow {
  Words4 v0, v1, v2, v3;
};

struct alignas(16) CanvasRowWords {
  std::uint32_t words[kCellPixels];
};

inline CanvasRow Load(const CanvasRowWords& entry) {
  CanvasRow row;
  std::memcpy(&row, entry.words, sizeof row);
  return row;
}

inline void Store(std::uint32_t* p, const CanvasRow& row) { std::memcpy(p, &row, sizeof row); }

inline CanvasRow Select(const CanvasRow& mask, const CanvasRow& on, const CanvasRow& off) {
  return {(on.v0 & mask.v0) | (off.v0 & ~mask.v0), (on.v1 & mask.v1) | (off.v1 & ~mask.v1),
          (on.v2 & mask.v2) | (off.v2 & ~mask.v2), (on.v3 & mask.v3) | (off.v3 & ~mask.v3)};
}

inline CanvasRow SolidCanvasRow(std::uint32_t word) {
  const Words4 v = {word, word, word, word};
  return {v, v, v, v};
}

constexpr std::uint32_t kOpaque = 0xFF000000;
constexpr std::uint32_t kGreyWord = kOpaque | 0x7F7F7F;
constexpr std::uint32_t kWhiteWord = kOpaque | 0xFFFFFF;

// A display colour (red in the low byte) as a canvas word.
constexpr std::uint32_t CanvasWord(std::uint32_t colour) {
  return kOpaque | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

constexpr std::array<std::uint32_t, 16> MakeZxWords() {
  std::array<std::uint32_t, 16> table{};
  for (int i = 0; i < 16; ++i) {
    const Rgb c = kZxRgb[i];
    table[i] = kOpaque | std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
  }
  return table;
}

constexpr std::array<std::uint32_t, 16> kZxWords = MakeZxWords();

// Marks one pixel of a canvas cell row.
constexpr void SetAllBits(CanvasRowWords& row, int pixel) { row.words[pixel] = 0xFFFFFFFF; }

constexpr std::array<CanvasRowWords, 256> kInkWordMasks = MakeInkMasks<CanvasRowWords>();

// Masks over chosen pixels of a cell row: the grid's left edge, the cursor box's sides.
constexpr CanvasRowWords PixelMask(std::initializer_list<int> pixels) {
  CanvasRowWords row{};
  for (const int i : pixels) row.words[i] = 0xFFFFFFFF;
  return row;
}

constexpr CanvasRowWords kFirstPixelWord = PixelMask({0});
constexpr CanvasRowWords kBoxSideWords = PixelMask({0, kCellPixels - 1});

// What a cell's pixels depend on in the image: in the "53c" view its palette
// index, in the "ZX" view its attribute and its eight bitmap bytes.
struct Source {
  std::uint64_t bits = 0;
  std::uint32_t content = 0;
};

Source SourceOf(const Picture& picture, View view, int n) {
  if (view == View::Flat53c) return {0, picture.IndexGrid[n]};
  const int column = n % kColumns;
  const int row = n / kColumns;
  const std::uint8_t* bits = picture.ScreenImage.data() + BitmapLineOffset(8 * row) + column;
  std::uint64_t packed = 0;
  // The cell's eight lines lie 256 bytes apart in the display file.
  for (int k = 0; k < 8; ++k) packed |= std::uint64_t(bits[256 * k]) << (8 * k);
  return {packed, picture.ScreenImage[kAttributeOffset + n]};
}

// Bit c set where byte c of two 32-byte rows differs; word by word, since
// nearly always every word is equal.
std::uint32_t DifferentBytes(const std::uint8_t* now, const std::uint8_t* drawn) {
  std::uint32_t mask = 0;
  for (int w = 0; w < 4; ++w) {
    std::uint64_t a, b;
    std::memcpy(&a, now + 8 * w, 8);
    std::memcpy(&b, drawn + 8 * w, 8);
    const std::uint64_t x = a ^ b;
    if (x == 0) continue;
    for (int j = 0; j < 8; ++j)
      if ((x >> (8 * j)) & 0xFF) mask |= std::uint32_t(1) << (8 * w + j);
  }
  return mask;
}

// One cell of the image, from what it is drawn from: the same pixels as the
// full image pass gives it.
void DrawImageCell(const Source& source, View view, int n, RgbImage& image) {
  std::uint8_t* at = LineAt(image, n / kColumns * kCellPixels) + n % kColumns * kCellRowBytes;
  if (view == View::Flat53c) {
    const CellRow row = SolidCellRow(Palette[source.content].colour);
    for (int line = 0; line < kCellPixels; ++line) Store(at + line * kImageStride, row);
    return;
  }
  const auto a = static_cast<Attribute>(source.content);
  const CellRow ink = Load(kZxColours[InkEntry(a)]);
  const CellRow paper = Load(kZxColours[PaperEntry(a)]);
  for (int k = 0; k < 8; ++k) {
    const CellRow row = Select(Load(kInkMasks[(source.bits >> (8 * k)) & 0xFF]), ink, paper);
    Store(at + 2 * k * kImageStride, row);
    Store(at + (2 * k + 1) * kImageStride, row);
  }
}

// One cell of the canvas: the image's pixels, the grid's top and left edge,
// and the cursor box's outline, which lies wholly inside its cell.
void DrawCanvasCell(const Source& source, View view, bool grid, bool box, int n,
                    CanvasImage& canvas) {
  std::uint32_t* at = canvas.pixels.data() + std::size_t(n / kColumns) * kCellPixels * kImageWidth +
                      n % kColumns * kCellPixels;
  CanvasRow rows[kCellPixels];
  if (view == View::Flat53c) {
    const CanvasRow row = SolidCanvasRow(CanvasWord(Palette[source.content].colour));
    for (CanvasRow& r : rows) r = row;
  } else {
    const auto a = static_cast<Attribute>(source.content);
    const CanvasRow ink = SolidCanvasRow(kZxWords[InkEntry(a)]);
    const CanvasRow paper = SolidCanvasRow(kZxWords[PaperEntry(a)]);
    for (int k = 0; k < 8; ++k)
      rows[2 * k] = rows[2 * k + 1] =
          Select(Load(kInkWordMasks[(source.bits >> (8 * k)) & 0xFF]), ink, paper);
  }
  if (grid) {
    const CanvasRow grey = SolidCanvasRow(kGreyWord);
    const CanvasRow first = Load(kFirstPixelWord);
    rows[0] = grey;
    for (int line = 1; line < kCellPixels; ++line) rows[line] = Select(first, grey, rows[line]);
  }
  if (box) {
    const CanvasRow white = SolidCanvasRow(kWhiteWord);
    const CanvasRow sides = Load(kBoxSideWords);
    rows[0] = rows[kCellPixels - 1] = white;
    for (int line = 1; line < kCellPixels - 1; ++line)
      rows[line] = Select(sides, white, rows[line]);
  }
  for (int line = 0; line < kCellPixels; ++line) Store(at + line * kImageWidth, rows[line]);
}

}  // namespace

void RenderImagePass(const Picture& picture, View view, RgbImage& image) {
  if (view == View::Zx) {
    RenderZx(picture, image);
  } else {
    RenderFlat(picture, image);
  }
}

std::uint32_t CanvasRenderer::ChangedColumns(const Picture& picture, View view, int row) const {
  if (view == View::Flat53c)
    return DifferentBytes(picture.IndexGrid.data() + kColumns * row,
                          drawn_indices_.data() + kColumns * row);
  const std::uint8_t* screen = picture.ScreenImage.data();
  std::uint32_t mask = DifferentBytes(screen + kAttributeOffset + kColumns * row,
                                      drawn_attributes_.data() + kColumns * row);
  for (int y = 8 * row; y < 8 * row + 8; ++y)
    mask |=
        DifferentBytes(screen + BitmapLineOffset(y), drawn_bitmap_.data() + BitmapLineOffset(y));
  return mask;
}

void CanvasRenderer::KeepSources(const Picture& picture, View view, int row) {
  if (view == View::Flat53c) {
    std::memcpy(drawn_indices_.data() + kColumns * row, picture.IndexGrid.data() + kColumns * row,
                kColumns);
    return;
  }
  const std::uint8_t* screen = picture.ScreenImage.data();
  std::memcpy(drawn_attributes_.data() + kColumns * row, screen + kAttributeOffset + kColumns * row,
              kColumns);
  for (int y = 8 * row; y < 8 * row + 8; ++y)
    std::memcpy(drawn_bitmap_.data() + BitmapLineOffset(y), screen + BitmapLineOffset(y), kColumns);
}

std::span<const CellRect> CanvasRenderer::Render(const Picture& picture, View view,
                                                 const CanvasOverlay& overlay, RgbImage& image,
                                                 CanvasImage& canvas) {
  // A new view or grid changes every cell; so may New or Open, which say so.
  const bool full = !valid_ || view != view_ || overlay.grid != grid_;
  if (full) RenderImagePass(picture, view, image);
  const Cell box = CellAtPoint(overlay.pointer_x, overlay.pointer_y);
  const int box_cell = InGrid(box) ? CellNumber(box) : -1;
  for (int row = 0; row < kRows; ++row) {
    const std::uint32_t new_source = full ? ~std::uint32_t(0) : ChangedColumns(picture, view, row);
    std::uint32_t redraw = new_source;
    if (box_cell != box_cell_) {
      for (const int n : {box_cell, box_cell_})
        if (n >= 0 && n / kColumns == row) redraw |= std::uint32_t(1) << (n % kColumns);
    }
    changed_[row] = redraw;
    if (redraw == 0) continue;
    for (int column = 0; column < kColumns; ++column) {
      if (!((redraw >> column) & 1)) continue;
      const int n = kColumns * row + column;
      const Source source = SourceOf(picture, view, n);
      if (!full && ((new_source >> column) & 1)) DrawImageCell(source, view, n, image);
      DrawCanvasCell(source, view, overlay.grid, n == box_cell, n, canvas);
    }
    if (new_source != 0) KeepSources(picture, view, row);
  }
  valid_ = true;
  view_ = view;
  grid_ = overlay.grid;
  box_cell_ = box_cell;
  CollectChanged();
  return {rects_.data(), std::size_t(rect_count_)};
}

// Runs of changed cells along each row, each joined to the block above it
// when that block covers the same columns.
void CanvasRenderer::CollectChanged() {
  rect_count_ = 0;
  // The block whose bottom row is the row above, by its first column.
  std::array<int, kColumns> above;
  above.fill(-1);
  for (int row = 0; row < kRows; ++row) {
    std::array<int, kColumns> here;
    here.fill(-1);
    const std::uint32_t cells = changed_[row];
    auto is_changed = [cells](int column) { return (cells >> column) & 1; };
    for (int column = 0; column < kColumns;) {
      if (!is_changed(column)) {
        ++column;
        continue;
      }
      const int start = column;
      while (column < kColumns && is_changed(column)) ++column;
      int i = above[start];
      if (i >= 0 && rects_[i].columns == column - start) {
        ++rects_[i].rows;
      } else {
        i = rect_count_++;
        rects_[i] = {start, row, column - start, 1};
      }
      here[start] = i;
    }
    above = here;
  }
}

}  // namespace quorvane
