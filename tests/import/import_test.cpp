#include "import/import.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <vector>

#include "import/colour_space.hpp"

namespace quorvane {
namespace {

// Random palette rows (fixed seed), one per block of a block image.
std::vector<int> RandomRows(unsigned seed, int count) {
  std::mt19937 random(seed);
  std::vector<int> rows(count);
  for (int& r : rows) r = static_cast<int>(random() % kPaletteSize);
  return rows;
}

// The lowest row with the same display colour: what a flat cell comes back as.
int FirstRowOfColour(int row) {
  for (int i = 0;; ++i)
    if (Palette[i].colour == Palette[row].colour) return i;
}

// An image of `columns` x `rows` blocks of `block` pixels, block n in the
// display colour of colours[n].
DecodedImage BlockImage(const std::vector<int>& colours, int columns, int rows, int block) {
  DecodedImage image{columns * block, rows * block, {}};
  image.rgba.resize(std::size_t(4) * image.width * image.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const std::uint32_t c = Palette[colours[columns * (y / block) + x / block]].colour;
      std::uint8_t* p = image.rgba.data() + 4 * (std::size_t(y) * image.width + x);
      p[0] = RedOf(c), p[1] = GreenOf(c), p[2] = BlueOf(c), p[3] = 255;
    }
  return image;
}

Picture Import(const DecodedImage& image, Fit fit, Match match = Match::Flat,
               Dither dither = Dither::None) {
  CellColours cells;
  ResampleToCells(image, fit, cells);
  return MatchCells(cells, match, dither);
}

TEST(ImportFlatCells, ComeBackAsTheirRows) {
  struct Case {
    const char* what;
    int columns, rows, block;
    Fit fit;
    int first_column, first_row;  // where source block (0, 0) lands
  };
  // 8-pixel blocks line up with the cells in every case, so no cell mixes two.
  const Case cases[] = {
      {"4:3, stretch", 32, 24, 8, Fit::Stretch, 0, 0},
      {"4:3, fit", 32, 24, 8, Fit::Fit, 0, 0},
      {"4:3, fill", 32, 24, 8, Fit::Fill, 0, 0},
      {"4:3, three pixels a cell", 32, 24, 3, Fit::Fit, 0, 0},
      {"wide, fit pads top and bottom", 32, 20, 8, Fit::Fit, 0, 2},
      {"tall, fit pads left and right", 24, 24, 8, Fit::Fit, 4, 0},
      {"wide, fill crops left and right", 40, 24, 8, Fit::Fill, -4, 0},
      {"tall, fill crops top and bottom", 32, 30, 8, Fit::Fill, 0, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<int> rows = RandomRows(7, c.columns * c.rows);
    const Picture picture = Import(BlockImage(rows, c.columns, c.rows, c.block), c.fit);
    int wrong = 0;
    for (int n = 0; n < kCellCount; ++n) {
      const int sx = n % kColumns - c.first_column, sy = n / kColumns - c.first_row;
      const bool inside = sx >= 0 && sx < c.columns && sy >= 0 && sy < c.rows;
      const int expected = inside ? FirstRowOfColour(rows[c.columns * sy + sx]) : 0;
      if (picture.IndexAt(n) != expected && wrong++ < 5)
        ADD_FAILURE() << "cell " << n << ": row " << int(picture.IndexAt(n)) << ", expected "
                      << expected;
      EXPECT_EQ(picture.AttributeAt(n), Palette[picture.IndexAt(n)].attribute);
    }
  }
}

// The test's own colour conversions, from the published definitions: the
// sRGB transfer function (IEC 61966-2-1), linear sRGB to XYZ (D65) and CIELAB.
struct CieLab {
  double l, a, b;
};
double Decode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
CieLab FromLinear(double r, double g, double b) {
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  const double e = 216.0 / 24389, k = 24389.0 / 27;
  auto f = [&](double t) { return t > e ? std::cbrt(t) : (k * t + 16) / 116; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}
double Radians(double degrees) { return degrees * 3.14159265358979323846 / 180; }
double Degrees(double radians) { return radians * 180 / 3.14159265358979323846; }
// The product's CIEDE2000, checked against the published pairs below.
double Distance(const CieLab& p, const CieLab& q) {
  return std::sqrt(Delta2000Squared({p.l, p.a, p.b, std::hypot(p.a, p.b)},
                                    {q.l, q.a, q.b, std::hypot(q.a, q.b)}));
}

TEST(ImportColourSpace, Ciede2000MatchesPublishedPairs) {
  // Sharma, Wu and Dalal's test data: hues either side of the wrap at 0 and
  // 180 degrees, the blue region's rotation term, near-neutral and dark pairs.
  struct Case {
    CieLab p, q;
    double expected;
  };
  const Case cases[] = {
      {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
      {{50, 3.1571, -77.2803}, {50, 0, -82.7485}, 2.8615},
      {{50, 2.8361, -74.0200}, {50, 0, -82.7485}, 3.4412},
      {{50, -1.3802, -84.2814}, {50, 0, -82.7485}, 1.0000},
      {{50, -1.1848, -84.8006}, {50, 0, -82.7485}, 1.0000},
      {{50, -0.9009, -85.5211}, {50, 0, -82.7485}, 1.0000},
      {{50, 0, 0}, {50, -1, 2}, 2.3669},
      {{50, 2.4900, -0.0010}, {50, -2.4900, 0.0009}, 7.1792},
      {{50, 2.4900, -0.0010}, {50, -2.4900, 0.0010}, 7.1792},
      {{50, 2.4900, -0.0010}, {50, -2.4900, 0.0011}, 7.2195},
      {{50, 2.4900, -0.0010}, {50, -2.4900, 0.0012}, 7.2195},
      {{50, -0.0010, 2.4900}, {50, 0.0009, -2.4900}, 4.8045},
      {{50, -0.0010, 2.4900}, {50, 0.0010, -2.4900}, 4.8045},
      {{50, -0.0010, 2.4900}, {50, 0.0011, -2.4900}, 4.7461},
      {{50, 2.5, 0}, {50, 0, -2.5}, 4.3065},
      {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
      {{50, 2.5, 0}, {61, -5, 29}, 22.8977},
      {{50, 2.5, 0}, {56, -27, -3}, 31.9030},
      {{50, 2.5, 0}, {58, 24, 15}, 19.4535},
      {{50, 2.5, 0}, {50, 3.1736, 0.5854}, 1.0000},
      {{50, 2.5, 0}, {50, 3.2972, 0}, 1.0000},
      {{50, 2.5, 0}, {50, 1.8634, 0.5757}, 1.0000},
      {{50, 2.5, 0}, {50, 3.2592, 0.3350}, 1.0000},
      {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
      {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
      {{61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
      {{35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
      {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
      {{36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
      {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
      {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
      {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
      {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.l << " " << c.p.a << " " << c.p.b << " against " << c.q.l
                                    << " " << c.q.a << " " << c.q.b);
    EXPECT_NEAR(Distance(c.p, c.q), c.expected, 1e-4);
    EXPECT_NEAR(Distance(c.q, c.p), c.expected, 1e-4);  // symmetric
  }
}

// Linear colour of row i as each match mode sees it, worked out from the
// attribute bits and the "ZX" levels rather than from the display colour.
std::array<double, 3> RowLinear(int row, Match match) {
  if (match == Match::Flat) {
    const std::uint32_t c = Palette[row].colour;
    return {Decode(RedOf(c) / 255.0), Decode(GreenOf(c) / 255.0), Decode(BlueOf(c) / 255.0)};
  }
  const unsigned a = Palette[row].attribute;
  const double level = Decode(((a & 0x40) ? 255 : 192) / 255.0);
  const unsigned ink = a & 7, paper = (a >> 3) & 7;
  auto channel = [&](unsigned bit) {
    return (((ink & bit) ? level : 0) + ((paper & bit) ? level : 0)) / 2;
  };
  return {channel(2), channel(4), channel(1)};
}

struct Nearest {
  int row;
  double margin;  // to the next distinct colour: near ties are left out
};
Nearest SearchNearest(std::uint8_t r, std::uint8_t g, std::uint8_t b, Match match) {
  const CieLab want = FromLinear(Decode(r / 255.0), Decode(g / 255.0), Decode(b / 255.0));
  int best = -1;
  double best_distance = 1e9, second = 1e9;
  for (int i = 0; i < kPaletteSize; ++i) {
    const auto c = RowLinear(i, match);
    const double d = Distance(want, FromLinear(c[0], c[1], c[2]));
    if (best >= 0 && std::abs(d - best_distance) < 1e-12) continue;  // same colour, later row
    if (d < best_distance) {
      second = best_distance;
      best_distance = d;
      best = i;
    } else if (d < second) {
      second = d;
    }
  }
  return {best, second - best_distance};
}

// The CIEDE2000 choice of --match against every row tried in turn: the
// search's shortcuts skip no nearer row.
TEST(ImportMatch, NearestRowAgreesWithAnIndependentSearch) {
  std::vector<std::array<std::uint8_t, 3>> colours = {
      {0, 0, 0},     {255, 255, 255}, {128, 128, 128}, {200, 30, 40}, {30, 200, 40},
      {30, 40, 200}, {255, 200, 0},   {90, 60, 30},    {10, 10, 60},  {250, 180, 190},
      {96, 96, 96},  {127, 127, 127}, {64, 0, 64},     {0, 140, 140}, {180, 255, 100},
  };
  std::mt19937 random(1234);
  for (int i = 0; i < 300; ++i)
    colours.push_back({std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())});

  for (Match match : {Match::Flat, Match::Zx}) {
    int compared = 0;
    for (const auto& c : colours) {
      const Nearest expected = SearchNearest(c[0], c[1], c[2], match);
      if (expected.margin < 1e-4) continue;
      DecodedImage image{4, 3, std::vector<std::uint8_t>(4 * 4 * 3)};
      for (int p = 0; p < 12; ++p)
        for (int k = 0; k < 4; ++k) image.rgba[4 * p + k] = k < 3 ? c[k] : 255;
      CellColours cells;
      ResampleToCells(image, Fit::Stretch, cells);
      MatchOptions options;
      options.match = match;
      options.distance = Distance::Ciede2000;
      const Picture picture = MatchCells(cells, options);
      ++compared;
      EXPECT_EQ(picture.IndexAt(0), expected.row)
          << "colour " << int(c[0]) << "," << int(c[1]) << "," << int(c[2])
          << (match == Match::Zx ? " zx" : " flat");
      EXPECT_EQ(picture.IndexAt(767), picture.IndexAt(0));
    }
    EXPECT_GT(compared, 250);  // near ties are rare; most colours take part
  }
}

// CIELAB lightness, chroma and hue (degrees) in linear sRGB, clamped.
LinearRgb FromLch(double l, double chroma, double hue) {
  const double h = Radians(hue);
  const double fy = (l + 16) / 116, fx = fy + chroma * std::cos(h) / 500,
               fz = fy - chroma * std::sin(h) / 200;
  auto inverse = [](double f) {
    return f > 6.0 / 29 ? f * f * f : 3 * 36.0 / 841 * (f - 4.0 / 29);
  };
  const double x = 0.95047 * inverse(fx), y = inverse(fy), z = 1.08883 * inverse(fz);
  return {std::clamp(3.2404542 * x - 1.5371385 * y - 0.4985314 * z, 0.0, 1.0),
          std::clamp(-0.9692660 * x + 1.8760108 * y + 0.0415560 * z, 0.0, 1.0),
          std::clamp(0.0556434 * x - 0.2040259 * y + 1.0572252 * z, 0.0, 1.0)};
}

// Undithered, a picture of dull colours comes out about as colourful as it
// went in, where the nearest rows alone made it grey (stains, greens) or too
// vivid (the sky in the ZX view).
TEST(ImportMatch, KeepsAPicturesColourfulness) {
  struct Case {
    const char* what;
    double hue_from, hue_to;  // degrees of CIELAB hue
    double chroma;            // of every cell, about
  };
  const Case cases[] = {
      {"pale stains", 20, 70, 9}, {"blue-grey sky", 230, 280, 14}, {"dull greens", 120, 160, 12}};
  for (Match match : {Match::Flat, Match::Zx}) {
    for (const Case& c : cases) {
      std::mt19937 random(7);
      std::uniform_real_distribution<double> unit(0, 1);
      CellColours cells;
      double source = 0;
      for (LinearRgb& cell : cells) {
        // CIELAB back to linear sRGB.
        const double h = c.hue_from + (c.hue_to - c.hue_from) * unit(random);
        cell = FromLch(35 + 40 * unit(random), c.chroma * (0.7 + 0.6 * unit(random)), h);
        const CieLab lab = FromLinear(cell.r, cell.g, cell.b);
        source += std::hypot(lab.a, lab.b);
      }
      const Picture picture = MatchCells(cells, match, Dither::None);
      double shown = 0;
      for (int n = 0; n < kCellCount; ++n) {
        const LinearRgb row = TargetColour(picture.IndexAt(n), match);
        const CieLab lab = FromLinear(row.r, row.g, row.b);
        shown += std::hypot(lab.a, lab.b);
      }
      const double ratio = shown / source;
      EXPECT_TRUE(ratio >= 0.75 && ratio <= 1.3)
          << c.what << (match == Match::Zx ? " zx " : " flat ") << ratio;
    }
  }
}

// Undithered, textured areas of one colour: a colourful one loses its hue
// (more than 20 degrees, or grey) on at most a tenth more of its cells than
// the nearest rows by CIEDE2000 (green grass once took the olive row, which
// CAM02-UCS prefers), and a dull one takes a row more than twice as colourful
// plus 15 on at most 2% (slate storm clouds once took the vivid blue row).
TEST(ImportMatch, VividHuesKeptAndDullColoursKeptDull) {
  struct Case {
    const char* what;
    double l, chroma, hue;
  };
  const Case cases[] = {
      {"grass", 56, 58, 125}, {"slate sky", 37, 22, 255}, {"dull skin", 60, 16, 55}};
  for (Match match : {Match::Flat, Match::Zx}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (match == Match::Zx ? " zx" : " flat"));
      std::mt19937 random(34);
      std::uniform_real_distribution<double> spread(-1, 1);
      CellColours cells;
      for (LinearRgb& cell : cells)
        cell = FromLch(c.l + 6 * spread(random), c.chroma * (1 + 0.15 * spread(random)),
                       c.hue + 5 * spread(random));
      MatchOptions options;
      options.match = match;
      const Picture picture = MatchCells(cells, options);
      options.distance = Distance::Ciede2000;
      const Picture nearest = MatchCells(cells, options);
      auto lab_of = [&](const Picture& p, int n) {
        const LinearRgb row = TargetColour(p.IndexAt(n), match);
        return FromLinear(row.r, row.g, row.b);
      };
      auto keeps_hue = [](const CieLab& cell, const CieLab& shown) {
        double apart = std::abs(std::atan2(cell.b, cell.a) - std::atan2(shown.b, shown.a));
        apart = std::min(apart, 2 * std::numbers::pi - apart);
        return std::hypot(shown.a, shown.b) >= 5 && apart <= Radians(20);
      };
      int colourful = 0, lost = 0, lost_by_nearest = 0, dull = 0, vivid = 0;
      for (int n = 0; n < kCellCount; ++n) {
        const CieLab cell = FromLinear(cells[n].r, cells[n].g, cells[n].b),
                     shown = lab_of(picture, n);
        const double chroma = std::hypot(cell.a, cell.b);
        if (chroma > 20) {
          ++colourful;
          lost += !keeps_hue(cell, shown);
          lost_by_nearest += !keeps_hue(cell, lab_of(nearest, n));
        }
        if (chroma < 25) {
          ++dull;
          vivid += std::hypot(shown.a, shown.b) > 2 * chroma + 15;
        }
      }
      EXPECT_LE(lost, lost_by_nearest + colourful / 10) << "of " << colourful;
      EXPECT_LE(vivid, dull / 50) << "of " << dull;
    }
  }
}

// Undithered, two neighbours far apart in lightness that share the nearest
// row keep which is the lighter: a light and a darker dull red, side by
// side, both nearest the orange-brown row, part at their edge only. Each is
// textured (two shades a cell apart, more than CIEDE2000 1) so that neither
// is a flat area, which would take one row whole.
TEST(ImportMatch, NeighboursFarApartInLightnessKeepTheirOrder) {
  auto linear = [](int r, int g, int b) {
    return LinearRgb{Decode(r / 255.0), Decode(g / 255.0), Decode(b / 255.0)};
  };
  auto lab = [](const LinearRgb& c) { return FromLinear(c.r, c.g, c.b); };
  const LinearRgb light[] = {linear(220, 90, 90), linear(228, 94, 94)};
  const LinearRgb dark[] = {linear(180, 60, 60), linear(172, 56, 56)};
  ASSERT_GT(Distance(lab(light[0]), lab(light[1])), 1);
  ASSERT_GT(Distance(lab(dark[0]), lab(dark[1])), 1);
  const auto lightness = [&](int row) { return lab(TargetColour(row, Match::Flat)).l; };
  ASSERT_GT(lab(light[1]).l - lab(dark[0]).l, 8);
  CellColours all_light, all_dark, halves;
  for (int n = 0; n < kCellCount; ++n) {
    const int shade = (n % kColumns + n / kColumns) % 2;
    all_light[n] = light[shade];
    all_dark[n] = dark[shade];
    halves[n] = n % kColumns < kColumns / 2 ? light[shade] : dark[shade];
  }
  const MatchOptions options;  // the default matching
  const Picture lights = MatchCells(all_light, options), darks = MatchCells(all_dark, options);
  const int light_row = lights.IndexAt(0), dark_row = darks.IndexAt(0);
  for (int n = 0; n < kCellCount; ++n) {  // one row for each alone
    ASSERT_EQ(lights.IndexAt(n), light_row);
    ASSERT_EQ(darks.IndexAt(n), dark_row);
  }
  ASSERT_EQ(Palette[light_row].colour, Palette[dark_row].colour);  // the same for both
  const Picture picture = MatchCells(halves, options);
  for (int y = 0; y < kRows; ++y) {
    const int left = picture.IndexAt(kColumns * y + kColumns / 2 - 1);
    const int right = picture.IndexAt(kColumns * y + kColumns / 2);
    EXPECT_GT(lightness(left), lightness(right)) << "row " << y << ": " << left << ", " << right;
    // Away from the edge each keeps its nearest.
    EXPECT_EQ(picture.IndexAt(kColumns * y), light_row);
    EXPECT_EQ(picture.IndexAt(kColumns * y + kColumns - 1), dark_row);
  }
}

// Undithered, a flat area stays flat: neighbouring cells within CIEDE2000 1
// of each other take the same row. A ring of one colour (a logo's green) on
// white, and on black, where the lightness order against the dark cells at
// its edge once split it into two rows.
TEST(ImportMatch, FlatAreasTakeOneRow) {
  for (const std::uint8_t ground : {255, 0}) {
    DecodedImage image{256, 192, std::vector<std::uint8_t>(4 * 256 * 192)};
    for (int y = 0; y < 192; ++y)
      for (int x = 0; x < 256; ++x) {
        const double r = std::hypot(x - 130.5, y - 95.5);
        const bool ring = r > 50 && r < 70;
        std::uint8_t* p = image.rgba.data() + 4 * (256 * y + x);
        p[0] = ring ? 139 : ground, p[1] = ring ? 218 : ground, p[2] = ring ? 103 : ground;
        p[3] = 255;
      }
    CellColours cells;
    ResampleToCells(image, Fit::Stretch, cells);
    for (Match match : {Match::Flat, Match::Zx}) {
      SCOPED_TRACE(testing::Message() << "ground " << int(ground) << " match " << int(match));
      MatchOptions options;
      options.match = match;
      const Picture picture = MatchCells(cells, options);
      int near = 0;
      for (int n = 0; n < kCellCount; ++n)
        for (int m : {n + 1, n + kColumns}) {
          if (m >= kCellCount || (m == n + 1 && m % kColumns == 0)) continue;
          const CieLab p = FromLinear(cells[n].r, cells[n].g, cells[n].b);
          const CieLab q = FromLinear(cells[m].r, cells[m].g, cells[m].b);
          if (Distance(p, q) >= 1) continue;
          ++near;
          EXPECT_EQ(picture.IndexAt(n), picture.IndexAt(m)) << "cells " << n << ", " << m;
        }
      EXPECT_GT(near, 600);  // the ring and its ground
    }
  }
}

TEST(ImportMatch, ZxTargetsMixInkAndPaperInLinearLight) {
  // Row 2: white ink on black paper, not bright: half of linear 192.
  const LinearRgb grey = TargetColour(2, Match::Zx);
  EXPECT_NEAR(grey.r, Decode(192 / 255.0) / 2, 1e-9);
  EXPECT_EQ(grey.r, grey.g);
  EXPECT_EQ(grey.g, grey.b);
  // Row 20: bright yellow ink on bright red paper.
  const LinearRgb orange = TargetColour(20, Match::Zx);
  EXPECT_NEAR(orange.r, 1.0, 1e-9);
  EXPECT_NEAR(orange.g, 0.5, 1e-9);
  EXPECT_NEAR(orange.b, 0.0, 1e-9);
}

std::array<double, 3> MeanOf(const Picture& picture, Match match) {
  std::array<double, 3> mean{};
  for (int n = 0; n < kCellCount; ++n) {
    const auto c = RowLinear(picture.IndexAt(n), match);
    for (int k = 0; k < 3; ++k) mean[k] += c[k] / kCellCount;
  }
  return mean;
}

TEST(ImportDither, GradientKeepsItsMeanColour) {
  // A smooth diagonal gradient through colours between the palette's.
  DecodedImage image{320, 240, {}};
  image.rgba.resize(4 * 320 * 240);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      std::uint8_t* p = image.rgba.data() + 4 * (y * 320 + x);
      p[0] = std::uint8_t(40 + x / 2), p[1] = std::uint8_t(30 + y / 2),
      p[2] = std::uint8_t(140 - (x + y) / 8), p[3] = 255;
    }
  CellColours cells;
  ResampleToCells(image, Fit::Stretch, cells);
  std::array<double, 3> source{};
  for (const LinearRgb& c : cells) {
    source[0] += c.r / kCellCount, source[1] += c.g / kCellCount, source[2] += c.b / kCellCount;
  }
  for (Match match : {Match::Flat, Match::Zx}) {
    const auto dithered = MeanOf(MatchCells(cells, match, Dither::FloydSteinberg), match);
    const auto nearest = MeanOf(MatchCells(cells, match, Dither::None), match);
    double dithered_error = 0, nearest_error = 0;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(dithered[k], source[k], 0.004) << "channel " << k;
      dithered_error += std::abs(dithered[k] - source[k]);
      nearest_error += std::abs(nearest[k] - source[k]);
    }
    EXPECT_LT(dithered_error * 4, nearest_error) << "the nearest rows alone drift further";
  }
}

TEST(ImportDither, SerpentineScanLeavesNoColumnBias) {
  // A flat mid colour: with one scan direction the error piles up on one side.
  DecodedImage image{32, 24, std::vector<std::uint8_t>(4 * 32 * 24)};
  for (std::size_t p = 0; p < 32 * 24; ++p) {
    image.rgba[4 * p] = 170, image.rgba[4 * p + 1] = 60, image.rgba[4 * p + 2] = 20;
    image.rgba[4 * p + 3] = 255;
  }
  const Picture picture = Import(image, Fit::Stretch, Match::Flat, Dither::FloydSteinberg);
  double left = 0, right = 0;
  for (int n = 0; n < kCellCount; ++n) {
    const double r = RowLinear(picture.IndexAt(n), Match::Flat)[0];
    (n % kColumns < kColumns / 2 ? left : right) += r;
  }
  EXPECT_NEAR(left / right, 1.0, 0.05);
  std::set<int> used;
  for (int n = 0; n < kCellCount; ++n) used.insert(picture.IndexAt(n));
  EXPECT_GE(used.size(), 2u) << "a colour between rows is dithered, not flat";
}

// A busy field of cell colours: a smooth sweep with a fixed-seed jitter.
CellColours BusyCells() {
  CellColours cells;
  std::mt19937 random(99);
  for (int n = 0; n < kCellCount; ++n) {
    const double x = (n % kColumns) / 31.0, y = (n / kColumns) / 23.0;
    const double jitter = (random() % 100) / 1000.0;
    cells[n] = {std::clamp(0.05 + 0.8 * x * y + jitter, 0.0, 1.0), 0.02 + 0.5 * y * (1 - x),
                std::clamp(0.6 * (1 - y) + jitter, 0.0, 1.0)};
  }
  return cells;
}

TEST(ImportDither, PaddingCellsKeepThePadRowAndNeitherGiveNorTakeError) {
  // A hand-made mask: a band of padding on the left and a block in the
  // middle. Under it, the cells' colours are replaced by white: if padding
  // gave error or took any, the picture around it would change.
  CellMask padding{};
  for (int n = 0; n < kCellCount; ++n) {
    const int x = n % kColumns, y = n / kColumns;
    padding[n] = x < 3 || (x >= 12 && x < 18 && y >= 8 && y < 14);
  }
  const CellColours cells = BusyCells();
  CellColours whitened = cells;
  for (int n = 0; n < kCellCount; ++n)
    if (padding[n]) whitened[n] = {1, 1, 1};
  for (Match match : {Match::Flat, Match::Zx})
    for (Dither dither : {Dither::None, Dither::FloydSteinberg, Dither::Atkinson, Dither::Ordered})
      for (int pad : {0, 52}) {
        SCOPED_TRACE(testing::Message()
                     << "dither " << int(dither) << " match " << int(match) << " pad " << pad);
        const MatchOptions options{match, dither, AllRows(), pad};
        const Picture a = MatchCells(cells, options, padding);
        const Picture b = MatchCells(whitened, options, padding);
        for (int n = 0; n < kCellCount; ++n) {
          if (padding[n]) {
            ASSERT_EQ(a.IndexAt(n), pad) << n;
            ASSERT_EQ(b.IndexAt(n), pad) << n;
          } else {
            ASSERT_EQ(a.IndexAt(n), b.IndexAt(n)) << n;
          }
        }
      }
}

TEST(ImportDither, OrderedPatternMixesTwoRowsInItsShare) {
  // Linear 0.06 lies between black and grey 96 (linear 0.117): about half
  // of every 8 x 8 tile takes the grey, in the Bayer order.
  CellColours cells;
  cells.fill({0.06, 0.06, 0.06});
  const Picture picture = MatchCells(cells, Match::Flat, Dither::Ordered);
  const double grey = Decode(96 / 255.0);
  for (int tile = 0; tile < kCellCount / 64; ++tile) {
    const int x0 = 8 * (tile % 4), y0 = 8 * (tile / 4);
    int greys = 0;
    for (int y = y0; y < y0 + 8; ++y)
      for (int x = x0; x < x0 + 8; ++x) {
        const int row = picture.IndexAt(kColumns * y + x);
        ASSERT_TRUE(row == 0 || RowLinear(row, Match::Flat)[1] == grey) << row;
        greys += row != 0;
      }
    ASSERT_EQ(greys, std::lround(64 * 0.06 / grey));
  }
  // The same tile everywhere: the pattern is the threshold matrix, not noise.
  for (int n = 0; n < kCellCount; ++n)
    ASSERT_EQ(picture.IndexAt(n), picture.IndexAt(kColumns * (n / kColumns % 8) + n % 8));
}

// Ramps across the screen in sRGB, one colour a column: the ordered dither
// mixes rows near each other and near the colour, not far-apart rows that
// happen to average to it.
CellColours Ramp(std::array<int, 3> from, std::array<int, 3> to) {
  CellColours cells;
  for (int n = 0; n < kCellCount; ++n) {
    const double t = (n % kColumns) / double(kColumns - 1);
    auto channel = [&](int k) { return Decode((from[k] + (to[k] - from[k]) * t) / 255); };
    cells[n] = {channel(0), channel(1), channel(2)};
  }
  return cells;
}

TEST(ImportDither, OrderedMixesNeighbouringRows) {
  for (Match match : {Match::Flat, Match::Zx}) {
    // A grey ramp: each column's rows are greys with no other grey between.
    std::vector<double> greys;
    for (int row = 0; row < kPaletteSize; ++row) {
      const auto c = RowLinear(row, match);
      if (c[0] == c[1] && c[1] == c[2]) greys.push_back(c[1]);
    }
    const Picture grey = MatchCells(Ramp({0, 0, 0}, {255, 255, 255}), match, Dither::Ordered);
    for (int x = 0; x < kColumns; ++x) {
      double low = 2, high = -1;
      for (int y = 0; y < kRows; ++y) {
        const auto c = RowLinear(grey.IndexAt(kColumns * y + x), match);
        ASSERT_TRUE(c[0] == c[1] && c[1] == c[2]) << x;
        low = std::min(low, c[1]), high = std::max(high, c[1]);
      }
      for (double g : greys) ASSERT_FALSE(g > low && g < high) << "column " << x;
    }
    // Navy to tan: every coloured row keeps near the hue of one end (no
    // green or cyan between blue and orange).
    const std::array<int, 3> navy{0x20, 0x30, 0x80}, tan{0xf0, 0xc0, 0x80};
    auto hue = [](const std::array<double, 3>& c) {
      const CieLab lab = FromLinear(c[0], c[1], c[2]);
      return std::hypot(lab.a, lab.b) < 10 ? -1.0 : Degrees(std::atan2(lab.b, lab.a));
    };
    auto apart = [](double p, double q) { return std::abs(std::remainder(p - q, 360.0)); };
    const std::array<double, 3> ends[] = {
        {Decode(navy[0] / 255.0), Decode(navy[1] / 255.0), Decode(navy[2] / 255.0)},
        {Decode(tan[0] / 255.0), Decode(tan[1] / 255.0), Decode(tan[2] / 255.0)}};
    const Picture ramp = MatchCells(Ramp(navy, tan), match, Dither::Ordered);
    for (int n = 0; n < kCellCount; ++n) {
      const double h = hue(RowLinear(ramp.IndexAt(n), match));
      if (h < 0) continue;
      ASSERT_LT(std::min(apart(h, hue(ends[0])), apart(h, hue(ends[1]))), 60)
          << "cell " << n << " row " << ramp.IndexAt(n);
    }
  }
}

TEST(ImportTone, EachControlMovesTheCellsAsDocumented) {
  const double m = Decode(0.5);  // mid grey, sRGB 128
  const double steep = std::tan(Radians(67.5));
  const double y = 0.2126 * 0.8 + 0.7152 * 0.3 + 0.0722 * 0.05;  // the orange's luminance
  const LinearRgb dark{0.05, 0.05, 0.05}, orange{0.8, 0.3, 0.05};
  auto grey = [](double v) { return LinearRgb{v, v, v}; };
  struct Case {
    const char* what;
    Tone tone;
    LinearRgb in, expected;
  };
  const Case cases[] = {
      {"brightness +50: light times 1.5", {50, 0, 100, 1}, dark, grey(0.075)},
      {"brightness -100: black", {-100, 0, 100, 1}, orange, grey(0)},
      {"contrast +50 darkens below mid grey, in sRGB-encoded values",
       {0, 50, 100, 1},
       grey(Decode(100 / 255.0)),
       grey(Decode(0.5 + (100 / 255.0 - 0.5) * steep))},
      {"contrast +50 lightens above it",
       {0, 50, 100, 1},
       grey(Decode(160 / 255.0)),
       grey(Decode(0.5 + (160 / 255.0 - 0.5) * steep))},
      {"contrast leaves mid grey", {0, 60, 100, 1}, grey(m), grey(m)},
      {"contrast -100: all mid grey", {0, -100, 100, 1}, orange, grey(m)},
      {"gamma 2: square root", {0, 0, 100, 2}, dark, grey(std::sqrt(0.05))},
      {"saturation 0: the luminance", {0, 0, 0, 1}, orange, grey(y)},
      {"saturation 200: twice as far from it, clipped",
       {0, 0, 200, 1},
       orange,
       {std::min(1.0, 2 * 0.8 - y), 2 * 0.3 - y, std::max(0.0, 2 * 0.05 - y)}},
      {"defaults: unchanged", {}, orange, orange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CellColours cells;
    cells.fill(c.in);
    ApplyTone(c.tone, cells);
    EXPECT_NEAR(cells[5].r, c.expected.r, 1e-9);
    EXPECT_NEAR(cells[5].g, c.expected.g, 1e-9);
    EXPECT_NEAR(cells[5].b, c.expected.b, 1e-9);
  }
}

// --contrast against ImageMagick 6's -brightness-contrast 0x30 and 0x-30 on
// a grey ramp (sRGB 0, 17 ... 255): within CIELAB lightness 5 all along it.
TEST(ImportTone, ContrastFollowsImageMagicksInPerceivedLightness) {
  struct Case {
    double contrast;
    int imagemagick[16];
  };
  const Case cases[] = {
      {30, {0, 0, 0, 2, 30, 58, 85, 113, 141, 169, 196, 224, 252, 255, 255, 255}},
      {-30, {49, 59, 70, 80, 91, 101, 111, 122, 132, 143, 153, 163, 174, 184, 195, 205}},
  };
  for (const Case& c : cases) {
    CellColours cells{};
    for (int k = 0; k < 16; ++k) cells[k] = {Decode(17 * k / 255.0), 0, 0};
    for (int k = 0; k < 16; ++k) cells[k].g = cells[k].b = cells[k].r;
    ApplyTone(Tone{0, c.contrast, 100, 1}, cells);
    for (int k = 0; k < 16; ++k) {
      const double want = Decode(c.imagemagick[k] / 255.0);
      EXPECT_NEAR(FromLinear(cells[k].r, cells[k].g, cells[k].b).l, FromLinear(want, want, want).l,
                  5)
          << "contrast " << c.contrast << ", grey " << 17 * k;
    }
  }
}

TEST(ImportRows, OnlyTheAllowedRowsAreChosen) {
  const CellColours cells = BusyCells();
  RowSet greys, reds;
  for (int i = 0; i < 12; ++i) greys[i] = true;
  for (int i = 12; i <= 15; ++i) reds[i] = true;
  for (const RowSet& rows : {greys, reds})
    for (Dither dither :
         {Dither::None, Dither::FloydSteinberg, Dither::Atkinson, Dither::Ordered}) {
      const Picture picture = MatchCells(cells, MatchOptions{Match::Flat, dither, rows, 0});
      std::set<int> used;
      for (int n = 0; n < kCellCount; ++n) {
        ASSERT_TRUE(rows[picture.IndexAt(n)]) << int(picture.IndexAt(n));
        used.insert(picture.IndexAt(n));
      }
      EXPECT_GE(used.size(), 2u);
    }
}

TEST(ImportResample, AveragesInLinearLightAndCompositesAlphaOverBlack) {
  // Each cell: a 2 x 1 pair, one pixel black and one white; or one opaque
  // white pixel and one fully transparent white one.
  DecodedImage pairs{64, 24, std::vector<std::uint8_t>(4 * 64 * 24)};
  DecodedImage alpha = pairs;
  for (int p = 0; p < 64 * 24; ++p) {
    const std::uint8_t v = p % 2 ? 255 : 0;
    for (int k = 0; k < 3; ++k) pairs.rgba[4 * p + k] = v, alpha.rgba[4 * p + k] = 255;
    pairs.rgba[4 * p + 3] = 255;
    alpha.rgba[4 * p + 3] = v;
  }
  for (const DecodedImage* image : {&pairs, &alpha}) {
    CellColours cells;
    ResampleToCells(*image, Fit::Stretch, cells);
    for (int n : {0, 400, 767}) {
      EXPECT_NEAR(cells[n].r, 0.5, 1e-6);  // linear half, not sRGB 128
      EXPECT_NEAR(cells[n].b, 0.5, 1e-6);
    }
  }
  // Half-transparent mid grey over black: a quarter of white's light... in
  // linear terms, alpha times the colour's linear value.
  DecodedImage half{1, 1, {128, 128, 128, 128}};
  CellColours cells;
  ResampleToCells(half, Fit::Stretch, cells);
  EXPECT_NEAR(cells[300].g, Decode(128 / 255.0) * 128 / 255.0, 1e-6);
}

TEST(ImportResample, TransparencyIsLaidOverTheBackgroundRow) {
  // Black "text" on the right half, nothing on the left: fully transparent
  // pixels, their colour left black as many encoders leave it.
  DecodedImage text{64, 48, std::vector<std::uint8_t>(4 * 64 * 48, 0)};
  for (int p = 0; p < 64 * 48; ++p) text.rgba[4 * p + 3] = p % 64 >= 32 ? 255 : 0;
  struct Case {
    const char* what;
    std::optional<int> background;
    int pad;
    LinearRgb clear;  // what the transparent half comes to
  };
  const Case cases[] = {
      {"default: over the pad row, black", std::nullopt, 0, {0, 0, 0}},
      {"over a white row", 11, 0, {1, 1, 1}},
      {"default with --pad: over the pad row", std::nullopt, 52, TargetColour(52, Match::Flat)},
      {"the background row, not the pad row", 11, 52, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportOptions options;
    options.fit = Fit::Stretch;
    options.background = c.background;
    options.pad = c.pad;
    CellColours cells;
    CellMask padding;
    ResampleToCells(text, options, cells, padding);
    for (int n : {0, 15, 32 * 23}) {  // left half
      EXPECT_NEAR(cells[n].r, c.clear.r, 1e-6);
      EXPECT_NEAR(cells[n].b, c.clear.b, 1e-6);
    }
    for (int n : {16, 31, 767}) EXPECT_NEAR(cells[n].g, 0, 1e-6);  // the text stays black
  }
  // Half-transparent mid grey over white, in linear light: alpha times the
  // colour plus the rest of white.
  DecodedImage half{1, 1, {128, 128, 128, 128}};
  ImportOptions options;
  options.fit = Fit::Stretch;
  options.background = 11;
  CellColours cells;
  CellMask padding;
  ResampleToCells(half, options, cells, padding);
  const double a = 128 / 255.0;
  EXPECT_NEAR(cells[300].g, Decode(128 / 255.0) * a + (1 - a), 1e-6);
  // And the zx match lays it over the row's mixed colour.
  options.match = Match::Zx;
  ResampleToCells(half, options, cells, padding);
  EXPECT_NEAR(cells[300].g, Decode(128 / 255.0) * a + (1 - a) * TargetColour(11, Match::Zx).g,
              1e-6);
}

TEST(ImportResample, ExtremeShapes) {
  // 1 x 1 fills the screen with stretch and fill; 10000 x 1 fits as a thin
  // band across the middle rows, with its area spread over them.
  DecodedImage dot{1, 1, {255, 0, 0, 255}};
  for (Fit fit : {Fit::Stretch, Fit::Fit, Fit::Fill}) {
    const Picture picture = Import(dot, fit);
    for (int n = 0; n < kCellCount; ++n) {
      const int column = n % kColumns;
      // fit keeps the dot square: 24 x 24 cells in the middle, row 0 beside it
      const bool red = fit != Fit::Fit || (column >= 4 && column < 28);
      ASSERT_EQ(picture.IndexAt(n), red ? 15 : 0) << n;  // 15: bright red
    }
  }

  DecodedImage line{10000, 1, std::vector<std::uint8_t>(40000, 255)};
  CellColours cells;
  ResampleToCells(line, Fit::Fit, cells);  // far thinner than a cell: only padding
  for (int n : {0, 11 * kColumns + 17, 12 * kColumns, 767}) EXPECT_EQ(cells[n].r, 0.0);
  ResampleToCells(line, Fit::Stretch, cells);
  for (int n : {0, 383, 767}) EXPECT_NEAR(cells[n].g, 1.0, 1e-5);
  ResampleToCells(line, Fit::Fill, cells);  // the middle 3125 pixels, stretched tall
  for (int n : {0, 767}) EXPECT_NEAR(cells[n].b, 1.0, 1e-5);
}

TEST(ImportDecode, RefusesOversizedHeadersAndNonImages) {
  // A PNG header claiming 100000 x 100000, its CRC right: refused from the
  // header alone, before anything of that size is allocated.
  std::vector<std::uint8_t> huge_png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
    for (int shift : {24, 16, 8, 0}) huge_png.push_back(std::uint8_t(data.size() >> shift));
    data.insert(data.begin(), type, type + 4);
    huge_png.insert(huge_png.end(), data.begin(), data.end());
    const uLong crc = crc32(0, data.data(), static_cast<uInt>(data.size()));
    for (int shift : {24, 16, 8, 0}) huge_png.push_back(std::uint8_t(crc >> shift));
  };
  chunk("IHDR", {0x00, 0x01, 0x86, 0xA0, 0x00, 0x01, 0x86, 0xA0, 8, 2, 0, 0, 0});
  chunk("IDAT", {});
  chunk("IEND", {});
  // A 65535 x 65535 BMP header.
  std::vector<std::uint8_t> huge_bmp(54, 0);
  huge_bmp[0] = 'B', huge_bmp[1] = 'M', huge_bmp[10] = 54, huge_bmp[14] = 40;
  huge_bmp[18] = huge_bmp[19] = huge_bmp[22] = huge_bmp[23] = 0xFF;
  huge_bmp[26] = 1, huge_bmp[28] = 24;
  const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o', '\n'};
  struct Case {
    const std::vector<std::uint8_t>* bytes;
    const char* reason;
  };
  for (const Case& c : {Case{&huge_png, "too large"}, Case{&huge_bmp, "too large"},
                        Case{&text, "not a PNG, JPEG"}}) {
    DecodedImage image{5, 5, {1, 2, 3}};
    std::string error;
    EXPECT_FALSE(DecodeImage(*c.bytes, image, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(image.width, 0);
    EXPECT_TRUE(image.rgba.empty());
  }
}

}  // namespace
}  // namespace quorvane
