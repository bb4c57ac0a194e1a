#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import/colour.hpp"
#include "import/decode.hpp"
#include "model/picture.hpp"

namespace quorvane {

enum class Fit {
  Stretch,  // the whole image onto the whole screen
  Fit,      // keep the aspect ratio within whole cells; the other cells are padding (the pad row)
  Fill,     // keep the aspect ratio; crop the middle
};
enum class Dither {
  None,
  FloydSteinberg,
  Atkinson,
  Ordered,  // an 8 x 8 Bayer pattern over a plan of rows whose mean is the colour
};
enum class Match {
  Flat,  // the rows' display colours, as the "53c" view shows them
  Zx,    // what the checkerboard of ink and paper mixes to on a Spectrum
  Auto,  // chosen by the caller from the output; the matcher takes it as Flat
};
// How near a row is to a cell's colour.
enum class Distance {
  // Without dither, CAM02-UCS plus half of CIEDE2000, the picture's chroma
  // kept near the photo's and neighbours' lightness order paid for; the
  // dithers take CAM02-UCS with lightness counted twice, plus a twentieth of
  // CIELAB's a, b distance. Neither trades a small hue error for a large jump
  // in chroma.
  Balanced,
  Ciede2000,  // the nearest by CIEDE2000, which forgives large chroma jumps
};

// The palette rows the matcher may choose.
using RowSet = std::bitset<kPaletteSize>;
inline RowSet AllRows() { return RowSet().set(); }

// Tone controls, applied to the cells before matching, in that order. The
// defaults change nothing.
struct Tone {
  double brightness = 0;  // percent, -100..100: linear light scaled by 1 + P/100
  // Percent, -100..100: a slope of tan((P + 100) * 45 / 100 degrees) about
  // mid grey in sRGB-encoded values (near perceived lightness).
  double contrast = 0;
  double saturation = 100;  // percent: distance from the cell's grey scaled by P/100
  double gamma = 1;         // linear light raised to 1/G (above 1 lightens)
  bool IsIdentity() const {
    return brightness == 0 && contrast == 0 && saturation == 100 && gamma == 1;
  }
};

// Black and white points, stretched to black and white in linear light
// before the tone controls. Automatic ones are the 0.5% and 99.5% lightness
// percentiles of the picture's cells; by hand they are 8-bit grey levels.
struct Levels {
  bool automatic = true;
  double black = 0, white = 255;  // by hand, black < white
};

struct MatchOptions {
  Match match = Match::Flat;
  Dither dither = Dither::None;
  RowSet rows = AllRows();  // at least one
  int pad = 0;              // the row padding cells get
  Distance distance = Distance::Balanced;
};

// The part of the source to convert, in pixels of the image as a viewer
// shows it (after its orientation): width x height from (x, y). What lies
// outside the image is cut off.
struct Crop {
  int width = 0, height = 0, x = 0, y = 0;
};
// "WxH+X+Y", or "WxH" for the top left corner; false when malformed.
bool ParseCrop(std::string_view text, Crop& crop);

struct ImportOptions {
  Fit fit = Fit::Fit;
  Dither dither = Dither::None;
  Match match = Match::Flat;
  Distance distance = Distance::Balanced;
  std::optional<Levels> levels;
  Tone tone;
  RowSet rows = AllRows();
  int pad = 0;
  // The row transparent pixels are laid over, in linear light before
  // matching; the pad row when unset.
  std::optional<int> background;
  std::optional<Crop> crop;  // applied before the fit
};

// Each cell's colour: the area-weighted average of the pixels it covers,
// taken in linear light, alpha composited over a background colour (black
// unless the import names one). Row-major, 32 to a row.
using CellColours = std::array<LinearRgb, kCellCount>;
// True for the cells no picture pixel reaches (the padding of Fit::Fit);
// those cells hold palette row 0's colour.
using CellMask = std::array<bool, kCellCount>;

// Takes decoded rows as they come and sums them into the cells, so that an
// image of any size needs only the cell sums. Give it to DecodeImageRows,
// then Finish.
class CellResampler : public RowSink {
 public:
  CellResampler(Fit fit, const std::optional<Crop>& crop);
  bool Start(int width, int height, Orientation orientation, int channels,
             std::string& error) override;
  void Row(int y, const std::uint8_t* pixels) override;
  // Transparent and partly transparent pixels are laid over `background`.
  void Finish(CellColours& cells, CellMask& padding, const LinearRgb& background = {}) const;

  // Consecutive pixels along one axis that give the same cell the same
  // weight (the cell-width fraction one pixel covers).
  struct Run {
    int first, end;  // pixels [first, end)
    int cell;
    float weight;
  };

 private:
  Fit fit_;
  std::optional<Crop> crop_;
  // Stored rows run along one axis of the shown image and follow each other
  // along the other; with orientations 5-8 those are its columns.
  std::vector<Run> along_, across_;
  int along_cells_ = kColumns, along_stride_ = 1, across_stride_ = kColumns;
  int channels_ = 4;
  std::size_t next_across_ = 0;
  std::array<double, kColumns> cover_x_{};
  std::array<double, kRows> cover_y_{};
  std::array<double, 3 * kCellCount> sums_{};
  std::array<double, kCellCount> alpha_sums_{};
};

// The same over a frame in memory.
void ResampleToCells(const DecodedImage& image, const ImportOptions& options, CellColours& cells,
                     CellMask& padding);
void ResampleToCells(const DecodedImage& image, Fit fit, CellColours& cells);

// The colour a palette row is matched by.
LinearRgb TargetColour(int row, Match match);
// The colour transparency is laid over: the background row's, as matched.
LinearRgb BackgroundColour(const ImportOptions& options);

// The cells' black and white points for `levels`, as linear luminance
// (the picture's cells only, not its padding); then the stretch itself.
void LevelPoints(const Levels& levels, const CellColours& cells, const CellMask& padding,
                 double& black, double& white);
void ApplyLevels(const Levels& levels, CellColours& cells, const CellMask& padding);

void ApplyTone(const Tone& tone, CellColours& cells);

// Picks a palette row per cell: the nearest by the options' distance (the
// lowest index among rows of equal colour), or dithered over the cells. Padding cells get
// the pad row and neither give nor take dithering error.
Picture MatchCells(const CellColours& cells, const MatchOptions& options,
                   const CellMask& padding = {});
inline Picture MatchCells(const CellColours& cells, Match match, Dither dither) {
  return MatchCells(cells, MatchOptions{match, dither, AllRows(), 0});
}

// The import's last steps, levels, tone and match, over what `resampler` was given.
Picture MatchResampled(const CellResampler& resampler, const ImportOptions& options);
// The same over cell colours from elsewhere.
Picture MatchCellColours(CellColours cells, const CellMask& padding, const ImportOptions& options);

// The whole import: decode, resample, tone, match.
bool ImportImage(std::span<const std::uint8_t> bytes, const ImportOptions& options,
                 Picture& picture, std::string& error);

}  // namespace quorvane
