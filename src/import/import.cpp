#include "import/import.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "import/colour.hpp"

namespace quorvane {

namespace {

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

}  // namespace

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

// The cells the fitted image leaves wholly uncovered.
// Until the resample reports its own padding cells.
CellMask PaddingCells(int width, int height, Fit fit) {
  CellMask padding{};
  if (fit != Fit::Fit || width <= 0 || height <= 0) return padding;
  const double scale = std::min(double(kColumns) / width, double(kRows) / height);
  const double left = (kColumns - width * scale) / 2, top = (kRows - height * scale) / 2;
  for (int n = 0; n < kCellCount; ++n) {
    const int x = n % kColumns, y = n / kColumns;
    padding[n] = x + 1 <= left + 1e-9 || x >= kColumns - left || y + 1 <= top || y >= kRows - top;
  }
  return padding;
}

bool ImportImage(std::span<const std::uint8_t> bytes, const ImportOptions& options,
                 Picture& picture, std::string& error) {
  DecodedImage image;
  if (!DecodeImage(bytes, image, error)) return false;
  CellColours cells;
  ResampleToCells(image, options.fit, cells);
  ApplyTone(options.tone, cells);
  picture =
      MatchCells(cells, MatchOptions{options.match, options.dither, options.rows, options.pad},
                 PaddingCells(image.width, image.height, options.fit));
  return true;
}

}  // namespace quorvane
