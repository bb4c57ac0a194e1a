#include "model/palette.hpp"

namespace quorvane {

namespace {
constexpr PaletteEntry Row(std::uint32_t r, std::uint32_t g, std::uint32_t b,
                           std::uint32_t attribute) {
  return PaletteEntry{r | (g << 8) | (b << 16), attribute};
}
}  // namespace

// clang-format off
const std::array<PaletteEntry, kPaletteSize> Palette = {{
    Row(  0,   0,   0,   0),  //  0 0x00
    Row(  0,   0,   0,  64),  //  1 0x40
    Row( 96,  96,  96,   7),  //  2 0x07
    Row( 96,  96,  96,  14),  //  3 0x0E
    Row( 96,  96,  96,  21),  //  4 0x15
    Row( 96,  96,  96,  28),  //  5 0x1C
    Row(127, 127, 127,  71),  //  6 0x47
    Row(127, 127, 127,  78),  //  7 0x4E
    Row(127, 127, 127,  85),  //  8 0x55
    Row(127, 127, 127,  92),  //  9 0x5C
    Row(192, 192, 192,  63),  // 10 0x3F
    Row(255, 255, 255, 127),  // 11 0x7F
    Row( 96,   0,   0,   2),  // 12 0x02
    Row(127,   0,   0,  66),  // 13 0x42
    Row(192,   0,   0,  18),  // 14 0x12
    Row(255,   0,   0,  82),  // 15 0x52
    Row(192,  96,  96,  23),  // 16 0x17
    Row(192,  96,  96,  30),  // 17 0x1E
    Row(255, 127, 127,  87),  // 18 0x57
    Row(255, 127, 127,  94),  // 19 0x5E
    Row(255, 127,   0,  86),  // 20 0x56
    Row(192,  96,   0,  22),  // 21 0x16
    Row( 96,  96,   0,   6),  // 22 0x06
    Row( 96,  96,   0,  20),  // 23 0x14
    Row(127, 127,   0,  70),  // 24 0x46
    Row(127, 127,   0,  84),  // 25 0x54
    Row(192, 192,   0,  54),  // 26 0x36
    Row(192, 192,  96,  55),  // 27 0x37
    Row(255, 255,   0, 118),  // 28 0x76
    Row(255, 255, 127, 119),  // 29 0x77
    Row( 96, 192,   0,  38),  // 30 0x26
    Row(127, 255,   0, 102),  // 31 0x66
    Row(  0,  96,   0,   4),  // 32 0x04
    Row(  0, 127,   0,  68),  // 33 0x44
    Row(  0, 192,   0,  36),  // 34 0x24
    Row(  0, 255,   0, 100),  // 35 0x64
    Row( 96, 192,  96,  39),  // 36 0x27
    Row( 96, 192,  96,  46),  // 37 0x2E
    Row(127, 255, 127, 103),  // 38 0x67
    Row(127, 255, 127, 110),  // 39 0x6E
    Row(  0, 255, 127, 101),  // 40 0x65
    Row(  0, 192,  96,  37),  // 41 0x25
    Row(  0,  96,  96,   5),  // 42 0x05
    Row(  0,  96,  96,  12),  // 43 0x0C
    Row(  0, 127, 127,  69),  // 44 0x45
    Row(  0, 127, 127,  76),  // 45 0x4C
    Row(  0, 192, 192,  45),  // 46 0x2D
    Row( 96, 192, 192,  47),  // 47 0x2F
    Row(  0, 255, 255, 109),  // 48 0x6D
    Row(127, 255, 255, 111),  // 49 0x6F
    Row(  0,  96, 192,  13),  // 50 0x0D
    Row(  0, 127, 255,  77),  // 51 0x4D
    Row(  0,   0,  96,   1),  // 52 0x01
    Row(  0,   0, 127,  65),  // 53 0x41
    Row(  0,   0, 192,   9),  // 54 0x09
    Row(  0,   0, 255,  73),  // 55 0x49
    Row( 96,  96, 192,  15),  // 56 0x0F
    Row( 96,  96, 192,  29),  // 57 0x1D
    Row(127, 127, 255,  79),  // 58 0x4F
    Row(127, 127, 255,  93),  // 59 0x5D
    Row(127,   0, 255,  75),  // 60 0x4B
    Row( 96,   0, 192,  11),  // 61 0x0B
    Row( 96,   0,  96,   3),  // 62 0x03
    Row( 96,   0,  96,  10),  // 63 0x0A
    Row(127,   0, 127,  67),  // 64 0x43
    Row(127,   0, 127,  74),  // 65 0x4A
    Row(192,   0, 192,  27),  // 66 0x1B
    Row(192,  96, 192,  31),  // 67 0x1F
    Row(255,   0, 255,  91),  // 68 0x5B
    Row(255, 127, 255,  95),  // 69 0x5F
    Row(192,   0,  96,  19),  // 70 0x13
    Row(255,   0, 127,  83),  // 71 0x53
}};
// clang-format on

int PaletteIndexOfAttribute(Attribute attribute) {
  // Opening an .atr file looks up every cell: one table read instead of a search.
  static const std::array<std::int8_t, 256> rows = [] {
    std::array<std::int8_t, 256> table;
    table.fill(-1);
    for (int i = kPaletteSize - 1; i >= 0; --i)
      table[Palette[i].attribute & 0xFF] = static_cast<std::int8_t>(i);
    return table;
  }();
  return rows[attribute];
}

}  // namespace quorvane
