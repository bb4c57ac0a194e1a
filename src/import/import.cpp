#include "import/import.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvane {

namespace {

double SrgbToLinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Prepared once: the per-pixel work is then table reads and adds.
struct PixelTables {
  float linear[256];
  float alpha[256];
  PixelTables() {
    for (int i = 0; i < 256; ++i) {
      linear[i] = static_cast<float>(SrgbToLinear(i / 255.0));
      alpha[i] = static_cast<float>(i / 255.0);
    }
  }
};
const PixelTables& Tables() {
  static const PixelTables tables;
  return tables;
}

LinearRgb DisplayLinear(std::uint32_t colour) {
  return {SrgbToLinear(RedOf(colour) / 255.0), SrgbToLinear(GreenOf(colour) / 255.0),
          SrgbToLinear(BlueOf(colour) / 255.0)};
}

// One axis of the placement: pixel i covers [offset + i * scale, offset +
// (i + 1) * scale) in cell units, clipped to [0, cells). Consecutive pixels
// that give the same cell the same weight form one run, so the pixel loop
// sums plain values and multiplies once per run.
struct Run {
  int first, end;  // pixels [first, end)
  int cell;
  float weight;  // the cell-width fraction one pixel covers
};

std::vector<Run> AxisRuns(int pixels, int cells, double scale, double offset) {
  std::vector<Run> runs;
  for (int i = 0; i < pixels; ++i) {
    const double start = offset + i * scale;
    const double end = start + scale;
    const int first_cell = std::max(0, static_cast<int>(std::floor(start)));
    const int last_cell = std::min(cells - 1, static_cast<int>(std::ceil(end)) - 1);
    for (int c = first_cell; c <= last_cell; ++c) {
      // A pixel wholly inside the cell gets exactly `scale`, so that equal
      // pixels compare equal and join one run.
      const double overlap =
          start >= c && end <= c + 1 ? scale : std::min(end, c + 1.0) - std::max(start, double(c));
      if (overlap <= 0) continue;
      const auto weight = static_cast<float>(overlap);
      if (!runs.empty() && runs.back().end == i && runs.back().cell == c &&
          runs.back().weight == weight) {
        ++runs.back().end;
      } else {
        runs.push_back(Run{i, i + 1, c, weight});
      }
    }
  }
  return runs;
}

// Cell-width fraction of each cell the image covers along one axis.
std::vector<double> Coverage(const std::vector<Run>& runs, int cells) {
  std::vector<double> cover(cells, 0.0);
  for (const Run& r : runs) cover[r.cell] += double(r.weight) * (r.end - r.first);
  for (double& c : cover) c = std::min(c, 1.0);
  return cover;
}

// OKLab from linear sRGB, with Ottosson's published matrices.
struct Lab {
  double l, a, b;
};
Lab ToOklab(const LinearRgb& c) {
  const double l = 0.4122214708 * c.r + 0.5363325363 * c.g + 0.0514459929 * c.b;
  const double m = 0.2119034982 * c.r + 0.6806995451 * c.g + 0.1073969566 * c.b;
  const double s = 0.0883024619 * c.r + 0.2817188376 * c.g + 0.6299787005 * c.b;
  const double l3 = std::cbrt(l), m3 = std::cbrt(m), s3 = std::cbrt(s);
  return {0.2104542553 * l3 + 0.7936177850 * m3 - 0.0040720468 * s3,
          1.9779984951 * l3 - 2.4285922050 * m3 + 0.4505937099 * s3,
          0.0259040371 * l3 + 0.7827717662 * m3 - 0.8086757660 * s3};
}

struct Targets {
  LinearRgb linear[kPaletteSize];
  Lab lab[kPaletteSize];
  explicit Targets(Match match) {
    for (int i = 0; i < kPaletteSize; ++i) {
      linear[i] = TargetColour(i, match);
      lab[i] = ToOklab(linear[i]);
    }
  }
};
const Targets& TargetsFor(Match match) {
  static const Targets flat(Match::Flat), zx(Match::Zx);
  return match == Match::Flat ? flat : zx;
}

// Strictly nearer only: among rows of equal colour the lowest index wins.
int Nearest(const Targets& targets, const LinearRgb& colour) {
  const Lab lab = ToOklab(colour);
  int best = 0;
  double best_distance = 0;
  for (int i = 0; i < kPaletteSize; ++i) {
    const double dl = lab.l - targets.lab[i].l, da = lab.a - targets.lab[i].a,
                 db = lab.b - targets.lab[i].b;
    const double distance = dl * dl + da * da + db * db;
    if (i == 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace

LinearRgb TargetColour(int row, Match match) {
  if (match == Match::Flat) return DisplayLinear(Palette[row].colour);
  // The "ZX" view's levels; the eye mixes the checkerboard's ink and paper
  // pixels half and half, in linear light.
  const auto attribute = static_cast<Attribute>(Palette[row].attribute);
  const double level = SrgbToLinear((BrightOf(attribute) ? 255 : 192) / 255.0);
  auto mix = [&](int bit) {
    return ((InkOf(attribute) >> bit & 1) + (PaperOf(attribute) >> bit & 1)) * level / 2;
  };
  return {mix(1), mix(2), mix(0)};  // blue in bit 0, red in bit 1, green in bit 2
}

void ResampleToCells(const DecodedImage& image, Fit fit, CellColours& cells) {
  const int w = image.width, h = image.height;
  double sx = double(kColumns) / w, sy = double(kRows) / h;
  if (fit != Fit::Stretch) sx = sy = fit == Fit::Fit ? std::min(sx, sy) : std::max(sx, sy);
  const std::vector<Run> columns = AxisRuns(w, kColumns, sx, (kColumns - w * sx) / 2);
  const std::vector<Run> rows = AxisRuns(h, kRows, sy, (kRows - h * sy) / 2);

  const PixelTables& t = Tables();
  std::array<double, 3 * kCellCount> sums{};
  float line[3 * kColumns];
  std::size_t next_row_run = 0;
  for (int y = 0; y < h; ++y) {
    // The rows of cells this pixel row reaches; none when cropped away.
    while (next_row_run < rows.size() && rows[next_row_run].end <= y) ++next_row_run;
    if (next_row_run == rows.size() || rows[next_row_run].first > y) continue;

    std::fill(std::begin(line), std::end(line), 0.0f);
    const std::uint8_t* row = image.rgba.data() + std::size_t(4) * w * y;
    for (const Run& run : columns) {
      float r = 0, g = 0, b = 0;
      for (const std::uint8_t* p = row + 4 * run.first; p != row + 4 * run.end; p += 4) {
        const float a = t.alpha[p[3]];  // over black: the colour times its alpha
        r += t.linear[p[0]] * a;
        g += t.linear[p[1]] * a;
        b += t.linear[p[2]] * a;
      }
      float* out = line + 3 * run.cell;
      out[0] += r * run.weight;
      out[1] += g * run.weight;
      out[2] += b * run.weight;
    }
    for (std::size_t k = next_row_run; k < rows.size() && rows[k].first <= y; ++k) {
      if (rows[k].end <= y) continue;
      double* out = sums.data() + 3 * kColumns * rows[k].cell;
      for (int i = 0; i < 3 * kColumns; ++i) out[i] += double(line[i]) * rows[k].weight;
    }
  }

  // What the image leaves uncovered shows palette row 0.
  const std::vector<double> cover_x = Coverage(columns, kColumns);
  const std::vector<double> cover_y = Coverage(rows, kRows);
  const LinearRgb pad = DisplayLinear(Palette[0].colour);
  for (int n = 0; n < kCellCount; ++n) {
    const double uncovered = 1.0 - cover_x[n % kColumns] * cover_y[n / kColumns];
    cells[n] = {sums[3 * n] + uncovered * pad.r, sums[3 * n + 1] + uncovered * pad.g,
                sums[3 * n + 2] + uncovered * pad.b};
  }
}

Picture MatchCells(const CellColours& cells, Match match, Dither dither) {
  const Targets& targets = TargetsFor(match);
  Picture picture;
  auto paint = [&](int n, int row) {
    picture.SetCurrentColour(row);
    picture.SetCell(n % kColumns, n / kColumns);
  };
  if (dither == Dither::None) {
    for (int n = 0; n < kCellCount; ++n) paint(n, Nearest(targets, cells[n]));
    picture.SetCurrentColour(0);
    return picture;
  }

  // Floyd-Steinberg in linear light, so that the error carried is light and
  // the mean colour survives; rows alternate direction (serpentine).
  std::array<LinearRgb, kCellCount> work = cells;
  auto spread = [&](int column, int row, const LinearRgb& error, double share) {
    if (column < 0 || column >= kColumns || row >= kRows) return;
    LinearRgb& c = work[kColumns * row + column];
    c.r += error.r * share;
    c.g += error.g * share;
    c.b += error.b * share;
  };
  for (int row = 0; row < kRows; ++row) {
    const bool forward = row % 2 == 0;
    const int step = forward ? 1 : -1;
    for (int i = 0; i < kColumns; ++i) {
      const int column = forward ? i : kColumns - 1 - i;
      const int n = kColumns * row + column;
      // Clamped to what a screen can show, so that the error stays bounded.
      const LinearRgb want = {std::clamp(work[n].r, 0.0, 1.0), std::clamp(work[n].g, 0.0, 1.0),
                              std::clamp(work[n].b, 0.0, 1.0)};
      const int chosen = Nearest(targets, want);
      paint(n, chosen);
      const LinearRgb& got = targets.linear[chosen];
      const LinearRgb error = {want.r - got.r, want.g - got.g, want.b - got.b};
      spread(column + step, row, error, 7.0 / 16);
      spread(column - step, row + 1, error, 3.0 / 16);
      spread(column, row + 1, error, 5.0 / 16);
      spread(column + step, row + 1, error, 1.0 / 16);
    }
  }
  picture.SetCurrentColour(0);
  return picture;
}

bool ImportImage(std::span<const std::uint8_t> bytes, const ImportOptions& options,
                 Picture& picture, std::string& error) {
  DecodedImage image;
  if (!DecodeImage(bytes, image, error)) return false;
  CellColours cells;
  ResampleToCells(image, options.fit, cells);
  picture = MatchCells(cells, options.match, options.dither);
  return true;
}

}  // namespace quorvane
