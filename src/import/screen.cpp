/*
 * Reduces a Spectrum screen to one colour per cell, then matches those colours, so the bitmap's
 * shapes survive only as each cell's ratio of ink to paper.
 */
#include "import/screen.hpp"

#include <bit>

#include "model/palette.hpp"

namespace quorvane {

namespace {

// One colour as the "ZX" view draws it: the row whose ink and paper are both it.
LinearRgb ZxColour(int colour, bool bright) {
  // Ink takes bits 0 to 2, paper bits 3 to 5 and bright bit 6: bright colour 2 gives 0x40 | 0x10 |
  // 0x02 = 0x52.
  const auto solid = static_cast<Attribute>((bright ? 0x40 : 0) | colour << 3 | colour);
  return TargetColour(PaletteIndexOfAttribute(solid), Match::Zx);
}

}  // namespace

void ScreenCellColours(std::span<const std::uint8_t, kScreenFileSize> screen, CellColours& cells) {
  constexpr int kPixels = 64;
  for (int n = 0; n < kCellCount; ++n) {
    const int column = n % kColumns, row = n / kColumns;
    int ink_pixels = 0;
    for (int line = 0; line < 8; ++line)
      ink_pixels += std::popcount(screen[BitmapLineOffset(8 * row + line) + column]);
    const Attribute attribute = screen[kAttributeOffset + n];
    const LinearRgb ink = ZxColour(InkOf(attribute), BrightOf(attribute));
    const LinearRgb paper = ZxColour(PaperOf(attribute), BrightOf(attribute));
    // With 16 pixels set the share is 0.25, so the cell is a quarter ink and three quarters paper.
    const double share = double(ink_pixels) / kPixels;
    cells[n] = {ink.r * share + paper.r * (1 - share), ink.g * share + paper.g * (1 - share),
                ink.b * share + paper.b * (1 - share)};
  }
}

Picture ImportScreen(std::span<const std::uint8_t, kScreenFileSize> screen,
                     const ImportOptions& options) {
  CellColours cells;
  ScreenCellColours(screen, cells);
  // The empty mask marks no cell as padding, as a screen fills the whole grid.
  return MatchCellColours(cells, CellMask{}, options);
}

}  // namespace quorvane
