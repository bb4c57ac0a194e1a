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
// (i + 1) * scale) in cell units, clipped to the cells [low, high) the
// picture may reach. Consecutive pixels that give the same cell the same
// weight form one run, so the pixel loop sums plain values and multiplies
// once per run.
using Run = CellResampler::Run;
std::vector<Run> AxisRuns(int pixels, int low, int high, double scale, double offset) {
  std::vector<Run> runs;
  for (int i = 0; i < pixels; ++i) {
    const double raw_start = offset + i * scale, raw_end = offset + (i + 1) * scale;
    const bool clipped = raw_start < low || raw_end > high;
    const double start = std::max(double(low), raw_start);
    const double end = std::min(double(high), raw_end);
    const int first_cell = std::max(low, static_cast<int>(std::floor(start)));
    const int last_cell = std::min(high - 1, static_cast<int>(std::ceil(end)) - 1);
    for (int c = first_cell; c <= last_cell; ++c) {
      // A pixel wholly inside the cell gets exactly `scale`, so that equal
      // pixels compare equal and join one run.
      const double overlap = !clipped && start >= c && end <= c + 1
                                 ? scale
                                 : std::min(end, c + 1.0) - std::max(start, double(c));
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

// Cell-width fraction of each cell the image covers along one axis; exactly
// 0 where no pixel reaches.
template <std::size_t N>
void Coverage(const std::vector<Run>& runs, std::array<double, N>& cover) {
  cover.fill(0.0);
  for (const Run& r : runs) cover[r.cell] += double(r.weight) * (r.end - r.first);
  for (double& c : cover) c = std::min(c, 1.0);
}

// The same runs over the pixels counted from the other end.
std::vector<Run> Mirrored(std::vector<Run> runs, int pixels) {
  for (Run& r : runs) r = Run{pixels - r.end, pixels - r.first, r.cell, r.weight};
  std::reverse(runs.begin(), runs.end());
  return runs;
}

// Where the picture lands along one axis, in cells.
struct Placement {
  double scale, offset;
  int low, high;  // the cells it may reach
};

}  // namespace

bool ParseCrop(std::string_view text, Crop& crop) {
  int values[4] = {0, 0, 0, 0};
  const char separators[] = {'x', '+', '+'};
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (at == text.size() && i == 2) break;  // "WxH": from the top left
      if (at == text.size() || text[at] != separators[i - 1]) return false;
      ++at;
    }
    const std::size_t digits = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      values[i] = values[i] * 10 + (text[at] - '0');
      if (values[i] > 100'000'000) return false;
    }
    if (at == digits) return false;
  }
  if (at != text.size() || values[0] == 0 || values[1] == 0) return false;
  crop = Crop{values[0], values[1], values[2], values[3]};
  return true;
}

CellResampler::CellResampler(Fit fit, const std::optional<Crop>& crop) : fit_(fit), crop_(crop) {}

bool CellResampler::Start(int width, int height, Orientation orientation, int channels,
                          std::string& error) {
  channels_ = channels;
  const auto [swap, mirror_x, mirror_y] = TurnOf(orientation);
  const int shown_width = swap ? height : width, shown_height = swap ? width : height;
  std::int64_t x0 = 0, y0 = 0, x1 = shown_width, y1 = shown_height;
  if (crop_) {
    x0 = std::max<std::int64_t>(0, crop_->x), y0 = std::max<std::int64_t>(0, crop_->y);
    x1 = std::min<std::int64_t>(x1, std::int64_t(crop_->x) + crop_->width);
    y1 = std::min<std::int64_t>(y1, std::int64_t(crop_->y) + crop_->height);
    if (x1 <= x0 || y1 <= y0) {
      error = "the crop lies outside the image (" + std::to_string(shown_width) + " x " +
              std::to_string(shown_height) + " pixels)";
      return false;
    }
  }
  const int w = int(x1 - x0), h = int(y1 - y0);

  Placement px{double(kColumns) / w, 0, 0, kColumns}, py{double(kRows) / h, 0, 0, kRows};
  if (fit_ == Fit::Fill) {
    px.scale = py.scale = std::max(px.scale, py.scale);
    px.offset = (kColumns - w * px.scale) / 2;
    py.offset = (kRows - h * py.scale) / 2;
  } else if (fit_ == Fit::Fit) {
    // Whole cells: the picture spans the screen one way and the nearest
    // whole number of cells the other, centred, so that no cell mixes
    // picture and padding. A band thinner than half a cell does not show.
    Placement& narrow = std::int64_t(w) * kRows >= std::int64_t(h) * kColumns ? py : px;
    const int cells = narrow.high;
    const int pixels = &narrow == &px ? w : h, other = &narrow == &px ? h : w;
    const int other_cells = &narrow == &px ? kRows : kColumns;
    const int used = std::min(int(std::lround(double(pixels) * other_cells / other)), cells);
    narrow.low = (cells - used) / 2;
    narrow.high = narrow.low + used;
    narrow.scale = double(used) / pixels;
    narrow.offset = narrow.low;
  }
  std::vector<Run> columns = AxisRuns(w, px.low, px.high, px.scale, px.offset);
  std::vector<Run> rows = AxisRuns(h, py.low, py.high, py.scale, py.offset);
  Coverage(columns, cover_x_);
  Coverage(rows, cover_y_);
  for (Run& r : columns) r.first += int(x0), r.end += int(x0);
  for (Run& r : rows) r.first += int(y0), r.end += int(y0);

  // Which way the stored axes run across the shown image.
  if (mirror_x) columns = Mirrored(std::move(columns), shown_width);
  if (mirror_y) rows = Mirrored(std::move(rows), shown_height);
  along_ = swap ? std::move(rows) : std::move(columns);
  across_ = swap ? std::move(columns) : std::move(rows);
  along_cells_ = swap ? kRows : kColumns;
  along_stride_ = swap ? kColumns : 1;
  across_stride_ = swap ? 1 : kColumns;
  next_across_ = 0;
  sums_.fill(0.0);
  alpha_sums_.fill(0.0);
  return true;
}

// One row's sums per cell along it, in linear light, the colour times its
// alpha; and with alpha, the alphas' sums, which leave room for the
// background.
template <bool kAlpha>
void SumRow(const std::vector<Run>& runs, const std::uint8_t* pixels, float* line, float* alphas) {
  const PixelTables& t = Tables();
  constexpr int kStep = kAlpha ? 4 : 3;
  for (const Run& run : runs) {
    float r = 0, g = 0, b = 0, opaque = 0;
    const std::uint8_t* end = pixels + kStep * run.end;
    for (const std::uint8_t* p = pixels + kStep * run.first; p != end; p += kStep) {
      if constexpr (kAlpha) {
        const float a = t.alpha[p[3]];
        opaque += a;
        r += t.linear[p[0]] * a;
        g += t.linear[p[1]] * a;
        b += t.linear[p[2]] * a;
      } else {
        r += t.linear[p[0]];
        g += t.linear[p[1]];
        b += t.linear[p[2]];
      }
    }
    float* out = line + 3 * run.cell;
    out[0] += r * run.weight;
    out[1] += g * run.weight;
    out[2] += b * run.weight;
    if constexpr (kAlpha) alphas[run.cell] += opaque * run.weight;
  }
}

void CellResampler::Row(int y, const std::uint8_t* pixels) {
  // The cells this row reaches; none when cropped away.
  while (next_across_ < across_.size() && across_[next_across_].end <= y) ++next_across_;
  if (next_across_ == across_.size() || across_[next_across_].first > y) return;

  float line[3 * kColumns] = {}, alphas[kColumns] = {};
  if (channels_ == 4)
    SumRow<true>(along_, pixels, line, alphas);
  else
    SumRow<false>(along_, pixels, line, alphas);
  for (std::size_t k = next_across_; k < across_.size() && across_[k].first <= y; ++k) {
    if (across_[k].end <= y) continue;
    const double weight = across_[k].weight;
    double* out = sums_.data() + 3 * across_stride_ * across_[k].cell;
    if (channels_ == 4) {
      double* opaque = alpha_sums_.data() + across_stride_ * across_[k].cell;
      for (int c = 0; c < along_cells_; ++c)
        opaque[along_stride_ * c] += double(alphas[c]) * weight;
    }
    if (along_stride_ == 1) {
      for (int i = 0; i < 3 * kColumns; ++i) out[i] += double(line[i]) * weight;
    } else {
      for (int c = 0; c < along_cells_; ++c)
        for (int i = 0; i < 3; ++i)
          out[3 * along_stride_ * c + i] += double(line[3 * c + i]) * weight;
    }
  }
}

void CellResampler::Finish(CellColours& cells, CellMask& padding,
                           const LinearRgb& background) const {
  // What the image leaves uncovered shows palette row 0.
  const LinearRgb pad = DisplayLinear(Palette[0].colour);
  for (int n = 0; n < kCellCount; ++n) {
    const double covered = cover_x_[n % kColumns] * cover_y_[n / kColumns];
    const double uncovered = 1.0 - covered;
    // Opaque images leave no room; rounding leaves none below zero either.
    const double clear = channels_ == 4 ? std::max(0.0, covered - alpha_sums_[n]) : 0.0;
    padding[n] = covered == 0.0;
    cells[n] = {sums_[3 * n] + uncovered * pad.r + clear * background.r,
                sums_[3 * n + 1] + uncovered * pad.g + clear * background.g,
                sums_[3 * n + 2] + uncovered * pad.b + clear * background.b};
  }
}

LinearRgb BackgroundColour(const ImportOptions& options) {
  return TargetColour(options.background.value_or(options.pad), options.match);
}

void ResampleToCells(const DecodedImage& image, const ImportOptions& options, CellColours& cells,
                     CellMask& padding) {
  CellResampler resampler(options.fit, options.crop);
  std::string error;
  if (!resampler.Start(image.width, image.height, 1, 4, error)) {
    // Only a crop beside the image gets here: nothing of it is shown.
    cells.fill(DisplayLinear(Palette[0].colour));
    padding.fill(true);
    return;
  }
  for (int y = 0; y < image.height; ++y)
    resampler.Row(y, image.rgba.data() + std::size_t(4) * image.width * y);
  resampler.Finish(cells, padding, BackgroundColour(options));
}

void ResampleToCells(const DecodedImage& image, Fit fit, CellColours& cells) {
  ImportOptions options;
  options.fit = fit;
  CellMask padding;
  ResampleToCells(image, options, cells, padding);
}

Picture MatchResampled(const CellResampler& resampler, const ImportOptions& options) {
  CellColours cells;
  CellMask padding;
  resampler.Finish(cells, padding, BackgroundColour(options));
  return MatchCellColours(cells, padding, options);
}

Picture MatchCellColours(CellColours cells, const CellMask& padding, const ImportOptions& options) {
  if (options.levels) ApplyLevels(*options.levels, cells, padding);
  ApplyTone(options.tone, cells);
  return MatchCells(
      cells,
      MatchOptions{options.match, options.dither, options.rows, options.pad, options.distance},
      padding);
}

bool ImportImage(std::span<const std::uint8_t> bytes, const ImportOptions& options,
                 Picture& picture, std::string& error) {
  // Row by row into the cell sums: memory does not grow with the image.
  CellResampler resampler(options.fit, options.crop);
  if (!DecodeImageRows(bytes, resampler, error)) return false;
  picture = MatchResampled(resampler, options);
  return true;
}

}  // namespace quorvane
