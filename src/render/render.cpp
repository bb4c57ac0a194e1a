#include "render/render.hpp"

#include <bit>
#include <cstring>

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

// The sixteen Spectrum colours, indexed by bright * 8 + colour number
// (blue bit 0, red bit 1, green bit 2). Flash has no entry: it is ignored.
constexpr std::array<CellRowBytes, 16> MakeZxColours() {
  std::array<CellRowBytes, 16> table{};
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t level = (i & 8) ? 255 : 192;
    auto on = [&](int bit) { return static_cast<std::uint8_t>((i >> bit) & 1 ? level : 0); };
    table[i] = SolidRow({on(1), on(2), on(0)});
  }
  return table;
}

constexpr std::array<CellRowBytes, 16> kZxColours = MakeZxColours();

// For each bitmap byte, 0xFF over the canvas bytes of its ink pixels: the
// leftmost pixel is bit 7 and each covers two canvas pixels.
constexpr std::array<CellRowBytes, 256> MakeInkMasks() {
  std::array<CellRowBytes, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    for (int i = 0; i < kCellRowBytes; ++i) {
      table[byte].bytes[i] = ((byte >> (7 - i / 6)) & 1) ? 0xFF : 0x00;
    }
  }
  return table;
}

constexpr std::array<CellRowBytes, 256> kInkMasks = MakeInkMasks();

constexpr CellRowBytes kGreyRow = SolidRow({127, 127, 127});

// Keeps all but the first pixel of a cell row: where the grid's vertical lines go.
constexpr CellRowBytes MakeAfterFirstPixel() {
  CellRowBytes row{};
  for (int i = 3; i < kCellRowBytes; ++i) row.bytes[i] = 0xFF;
  return row;
}

constexpr CellRowBytes kAfterFirstPixel = MakeAfterFirstPixel();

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

const std::uint8_t* LineAt(const RgbImage& image, int y) {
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
        const unsigned a = attrs[x];
        const unsigned bright = (a >> 3) & 8;
        Store(line + x * kCellRowBytes,
              Select(Load(kInkMasks[bits[x]]), Load(kZxColours[bright | (a & 7)]),
                     Load(kZxColours[bright | ((a >> 3) & 7)])));
      }
    }
    CopyLine(line + kImageStride, line);
  }
}

void SetPixel(RgbImage& canvas, long long x, long long y, Rgb c) {
  if (x < 0 || x >= kImageWidth || y < 0 || y >= kImageHeight) return;
  std::memcpy(canvas.pixels.data() + y * kImageStride + 3 * x, &c, 3);
}

void DrawCursorBox(RgbImage& canvas, Cell cell) {
  constexpr Rgb kWhite{255, 255, 255};
  const long long left = 16LL * cell.column;
  const long long top = 16LL * cell.row;
  if (left + 15 < 0 || left >= kImageWidth || top + 15 < 0 || top >= kImageHeight) return;
  for (int i = 0; i < 16; ++i) {
    SetPixel(canvas, left + i, top, kWhite);
    SetPixel(canvas, left + i, top + 15, kWhite);
  }
  for (int i = 1; i < 15; ++i) {
    SetPixel(canvas, left, top + i, kWhite);
    SetPixel(canvas, left + 15, top + i, kWhite);
  }
}

// The image under the grid: every line at y = 0, 16, ... is grey all across
// and every cell starts with a grey pixel.
void CopyUnderGrid(const RgbImage& image, RgbImage& canvas) {
  const CellRow grey = Load(kGreyRow);
  const CellRow none{};
  const CellRow after_first = Load(kAfterFirstPixel);
  for (int y = 0; y < kImageHeight; ++y) {
    const CellRow& keep = y % kCellPixels == 0 ? none : after_first;
    const std::uint8_t* from = LineAt(image, y);
    std::uint8_t* to = LineAt(canvas, y);
    for (int x = 0; x < kColumns; ++x)
      Store(to + x * kCellRowBytes, Select(keep, Load(from + x * kCellRowBytes), grey));
  }
}

}  // namespace

void RenderImagePass(const Picture& picture, View view, RgbImage& image) {
  if (view == View::Zx) {
    RenderZx(picture, image);
  } else {
    RenderFlat(picture, image);
  }
}

void ComposeCanvas(const RgbImage& image, const CanvasOverlay& overlay, RgbImage& canvas) {
  if (overlay.grid) {
    CopyUnderGrid(image, canvas);
  } else {
    std::memcpy(canvas.pixels.data(), image.pixels.data(), kImageBytes);
  }
  DrawCursorBox(canvas, CellAtPoint(overlay.pointer_x, overlay.pointer_y));
}

}  // namespace quorvane
