#include "render/render.hpp"

#include <cstring>

namespace quorvane {

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

// Two canvas pixels of one colour: a Spectrum pixel is 2 x 2 on the canvas.
struct PixelPair {
  std::uint8_t bytes[6];
};

constexpr PixelPair PairOf(Rgb c) { return PixelPair{{c.r, c.g, c.b, c.r, c.g, c.b}}; }

// Ink and paper as the Spectrum shows them; flash is ignored on purpose.
struct InkPaper {
  PixelPair ink, paper;
};

constexpr InkPaper InkPaperOf(std::uint8_t a) {
  const std::uint8_t level = (a & 0x40) ? 255 : 192;
  auto on = [&](int bit) { return static_cast<std::uint8_t>((a >> bit) & 1 ? level : 0); };
  return InkPaper{PairOf({on(1), on(2), on(0)}), PairOf({on(4), on(5), on(3)})};
}

constexpr std::array<InkPaper, 256> MakeInkPaperTable() {
  std::array<InkPaper, 256> table{};
  for (int a = 0; a < 256; ++a) table[a] = InkPaperOf(static_cast<std::uint8_t>(a));
  return table;
}

constexpr std::array<InkPaper, 256> kInkPaper = MakeInkPaperTable();

void RenderFlat(const Picture& picture, RgbImage& image) {
  std::uint8_t* out = image.pixels.data();
  for (int r = 0; r < kRows; ++r) {
    std::uint8_t* first = out + std::size_t(r) * kCellPixels * kImageStride;
    std::uint8_t* p = first;
    for (int c = 0; c < kColumns; ++c) {
      const std::uint32_t colour = Palette[picture.IndexGrid[kColumns * r + c]].colour;
      const Rgb rgb{RedOf(colour), GreenOf(colour), BlueOf(colour)};
      for (int i = 0; i < kCellPixels; ++i, p += 3) std::memcpy(p, &rgb, 3);
    }
    for (int line = 1; line < kCellPixels; ++line)
      std::memcpy(first + line * kImageStride, first, kImageStride);
  }
}

void RenderZx(const Picture& picture, RgbImage& image) {
  const std::uint8_t* screen = picture.ScreenImage.data();
  std::uint8_t* out = image.pixels.data();
  for (int y = 0; y < 192; ++y) {
    const std::uint8_t* bits = screen + BitmapLineOffset(y);
    const std::uint8_t* attrs = screen + kAttributeOffset + kColumns * (y >> 3);
    std::uint8_t* row = out + std::size_t(2 * y) * kImageStride;
    std::uint8_t* p = row;
    for (int x = 0; x < kColumns; ++x) {
      const InkPaper& colours = kInkPaper[attrs[x]];
      const unsigned byte = bits[x];
      for (int k = 7; k >= 0; --k, p += 6) {
        std::memcpy(p, ((byte >> k) & 1) ? colours.ink.bytes : colours.paper.bytes, 6);
      }
    }
    std::memcpy(row + kImageStride, row, kImageStride);
  }
}

void SetPixel(RgbImage& canvas, long long x, long long y, Rgb c) {
  if (x < 0 || x >= kImageWidth || y < 0 || y >= kImageHeight) return;
  std::memcpy(canvas.pixels.data() + y * kImageStride + 3 * x, &c, 3);
}

void DrawGrid(RgbImage& canvas) {
  constexpr Rgb kGrey{127, 127, 127};
  for (int y = 0; y < kImageHeight; ++y) {
    std::uint8_t* row = canvas.pixels.data() + std::size_t(y) * kImageStride;
    if (y % kCellPixels == 0) {
      for (int x = 0; x < kImageWidth; ++x) std::memcpy(row + 3 * x, &kGrey, 3);
    } else {
      for (int x = 0; x < kImageWidth; x += kCellPixels) std::memcpy(row + 3 * x, &kGrey, 3);
    }
  }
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

}  // namespace

void RenderImagePass(const Picture& picture, View view, RgbImage& image) {
  if (view == View::Zx) {
    RenderZx(picture, image);
  } else {
    RenderFlat(picture, image);
  }
}

void ComposeCanvas(const RgbImage& image, const CanvasOverlay& overlay, RgbImage& canvas) {
  std::memcpy(canvas.pixels.data(), image.pixels.data(), kImageBytes);
  if (overlay.grid) DrawGrid(canvas);
  DrawCursorBox(canvas, CellAtPoint(overlay.pointer_x, overlay.pointer_y));
}

}  // namespace quorvane
