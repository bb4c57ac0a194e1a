#pragma once

#include <array>
#include <string>
#include <string_view>

#include "files/save.hpp"
#include "import/import.hpp"
#include "render/render.hpp"

namespace quorvane::convert {

// The choices of the options that take a name, for the option table.
template <typename Value>
struct Named {
  std::string_view name;
  Value value;
};
inline constexpr std::array<Named<View>, 2> kViewChoices = {
    {{"53c", View::Flat53c}, {"zx", View::Zx}}};
inline constexpr std::array<Named<Fit>, 3> kFitChoices = {
    {{"stretch", Fit::Stretch}, {"fit", Fit::Fit}, {"fill", Fit::Fill}}};
inline constexpr std::array<Named<Dither>, 4> kDitherChoices = {{{"none", Dither::None},
                                                                 {"fs", Dither::FloydSteinberg},
                                                                 {"atkinson", Dither::Atkinson},
                                                                 {"ordered", Dither::Ordered}}};
// --match's default; "auto" is chosen for each output by MatchForOutput.
inline constexpr Match kDefaultMatch = Match::Auto;

// The number options' ranges; their defaults are Tone's.
struct NumberRange {
  double low, high;
};
inline constexpr NumberRange kBrightnessRange = {-100, 100};
inline constexpr NumberRange kContrastRange = {-100, 100};
inline constexpr NumberRange kSaturationRange = {0, 1000};
inline constexpr NumberRange kGammaRange = {0.1, 10};
inline constexpr NumberRange kPadRange = {0, kPaletteSize - 1};  // whole rows

// What --match auto means for an output: the "ZX" view's colours where the
// picture ends up on a Spectrum (or is drawn as one), the flat ones otherwise.
Match MatchForOutput(Match requested, SaveFormat format, View view);

// --rows: "neutral" (the grey rows), "normal" (no BRIGHT rows), or a comma
// list of rows and ranges such as "0-35,40,52". False with a reason when an
// item is not a row or range of the palette.
bool ParseRows(std::string_view text, RowSet& rows, std::string& error);

// --match's values: the colours matched and how nearness is judged.
struct MatchChoice {
  std::string_view name;
  Match match;
  Distance distance;
};
inline constexpr std::array<MatchChoice, 6> kMatchChoices = {{
    {"auto", Match::Auto, Distance::Balanced},
    {"flat", Match::Flat, Distance::Balanced},
    {"zx", Match::Zx, Distance::Balanced},
    {"ciede2000", Match::Auto, Distance::Ciede2000},
    {"flat-ciede2000", Match::Flat, Distance::Ciede2000},
    {"zx-ciede2000", Match::Zx, Distance::Ciede2000},
}};
const MatchChoice* FindMatchChoice(std::string_view name);

// A choice table's names, in its order.
template <typename Choice, std::size_t N>
constexpr std::array<std::string_view, N> NamesOf(const std::array<Choice, N>& choices) {
  std::array<std::string_view, N> names{};
  for (std::size_t i = 0; i < N; ++i) names[i] = choices[i].name;
  return names;
}

// --levels: "auto", or "B,W", black and white 8-bit grey levels with
// 0 <= B < W <= 255. False with a reason otherwise.
bool ParseLevels(std::string_view text, Levels& levels, std::string& error);

}  // namespace quorvane::convert
