// The web page's converter: the functions its worker calls. Each file goes
// through the same Converter as quorvane-convert, by way of Emscripten's
// in-memory file system, so the page writes the very bytes the program does.

#include <emscripten/emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert.hpp"
#include "convert/import_choices.hpp"
#include "files/disk.hpp"
#include "files/save.hpp"
#include "model/palette.hpp"

namespace quorvane::convert {
namespace {

struct Last {
  std::string info, messages;
  std::vector<std::uint8_t> output;
  RgbImage flat{}, zx{};
} last;

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);  // the ranges' and defaults' few digits
  return text;
}

// The names of a choice table and the default's.
template <typename Choices>
std::string ChoiceJson(const Choices& choices, std::string_view chosen_name) {
  std::string names;
  for (const auto& choice : choices) names += (names.empty() ? "" : ",") + Quoted(choice.name);
  return "{\"values\":[" + names + "],\"default\":" + Quoted(chosen_name) + "}";
}

template <typename Value, std::size_t N>
std::string ChoiceJson(const std::array<Named<Value>, N>& choices, Value chosen) {
  for (const auto& choice : choices)
    if (choice.value == chosen) return ChoiceJson(choices, choice.name);
  return ChoiceJson(choices, "");
}

std::string RangeJson(NumberRange range, double chosen, bool whole) {
  return "{\"low\":" + Number(range.low) + ",\"high\":" + Number(range.high) +
         ",\"default\":" + Number(chosen) + ",\"whole\":" + (whole ? "true" : "false") + "}";
}

template <typename Value, std::size_t N>
bool Choose(const std::array<Named<Value>, N>& choices, std::string_view text, Value& value) {
  for (const auto& choice : choices)
    if (choice.name == text) {
      value = choice.value;
      return true;
    }
  return false;
}

bool InRange(std::string_view text, NumberRange range, bool whole, double& value) {
  const std::string copy(text);
  char* end = nullptr;
  value = std::strtod(copy.c_str(), &end);
  return end != copy.c_str() && *end == '\0' && value >= range.low && value <= range.high &&
         (!whole || value == static_cast<int>(value));
}

// One option as the command line names it; false with a reason.
bool SetOption(std::string_view key, std::string_view text, Settings& settings,
               std::string& error) {
  ImportOptions& import = settings.import;
  double number = 0;
  bool ok = true;
  if (key == "view") ok = Choose(kViewChoices, text, settings.view);
  else if (key == "fit") ok = Choose(kFitChoices, text, import.fit);
  else if (key == "dither") ok = Choose(kDitherChoices, text, import.dither);
  else if (key == "match") {
    const MatchChoice* choice = FindMatchChoice(text);
    if ((ok = choice != nullptr)) {
      import.match = choice->match;
      import.distance = choice->distance;
    }
  } else if (key == "levels") {
    if (text.empty()) return true;
    Levels levels;
    if (!ParseLevels(text, levels, error)) {
      error = "levels: " + error;
      return false;
    }
    import.levels = levels;
  }
  else if (key == "rows") return text.empty() || ParseRows(text, import.rows, error);
  else if (key == "crop") {
    if (text.empty()) return true;
    Crop crop;
    if (!ParseCrop(text, crop)) {
      error = "bad value for crop (WxH+X+Y)";
      return false;
    }
    import.crop = crop;
  } else {
    const struct {
      std::string_view name;
      NumberRange range;
      bool whole;
      double* value;
    } numbers[] = {{"brightness", kBrightnessRange, false, &import.tone.brightness},
                   {"contrast", kContrastRange, false, &import.tone.contrast},
                   {"saturation", kSaturationRange, false, &import.tone.saturation},
                   {"gamma", kGammaRange, false, &import.tone.gamma},
                   {"pad", kPadRange, true, &number}};
    ok = false;
    for (const auto& option : numbers)
      if (option.name == key) {
        ok = InRange(text, option.range, option.whole, *option.value);
        if (option.value == &number) import.pad = static_cast<int>(number);
        if (!ok)
          error = std::string(key) + " takes a number from " + Number(option.range.low) +
                  " to " + Number(option.range.high);
        return ok;
      }
    error = "unknown option " + std::string(key);
    return false;
  }
  if (!ok) error = "unknown value '" + std::string(text) + "' for " + std::string(key);
  return ok;
}

}  // namespace
}  // namespace quorvane::convert

using namespace quorvane;
using namespace quorvane::convert;

extern "C" {

// What this build reads and writes, the options' choices, ranges and
// defaults, as JSON: the page builds its form from it.
EMSCRIPTEN_KEEPALIVE const char* quorvane_convert_info() {
  const Settings defaults;
  const Tone tone;
  std::string inputs;
  for (const std::string_view extension : kSaveExtensions)
    if (const std::optional<InputKind> kind = InputKindOfExtension(extension);
        kind && kind != InputKind::Image)
      inputs += (inputs.empty() ? "" : ",") + Quoted(extension);
  for (const std::string_view extension : ImageExtensions()) inputs += "," + Quoted(extension);
  std::string outputs;
  for (const std::string_view extension : kSaveExtensions)
    outputs += (outputs.empty() ? "" : ",") + Quoted(extension);
  last.info = "{\"inputs\":[" + inputs + "],\"outputs\":[" + outputs + "]" +
              ",\"heif\":" + (ReadsHeif() ? "true" : "false") +
              ",\"choices\":{\"fit\":" + ChoiceJson(kFitChoices, defaults.import.fit) +
              ",\"match\":" + ChoiceJson(kMatchChoices, kDefaultMatchName) +
              ",\"dither\":" + ChoiceJson(kDitherChoices, defaults.import.dither) +
              ",\"view\":" + ChoiceJson(kViewChoices, defaults.view) + "}" +
              ",\"numbers\":{\"brightness\":" + RangeJson(kBrightnessRange, tone.brightness, false) +
              ",\"contrast\":" + RangeJson(kContrastRange, tone.contrast, false) +
              ",\"saturation\":" + RangeJson(kSaturationRange, tone.saturation, false) +
              ",\"gamma\":" + RangeJson(kGammaRange, tone.gamma, false) +
              ",\"pad\":" + RangeJson(kPadRange, defaults.import.pad, true) + "}" +
              ",\"preview\":{\"width\":" + std::to_string(kImageWidth) +
              ",\"height\":" + std::to_string(kImageHeight) + "}}";
  return last.info.c_str();
}

// Converts the file `name` (its extension says what it is) of `size` bytes
// to the format of extension `to`. `options` holds "name=value" lines, the
// command line's options without their dashes. Returns 1 when converted;
// the messages, the output and the picture's two views are kept until the
// next call.
EMSCRIPTEN_KEEPALIVE int quorvane_convert(const char* name, const std::uint8_t* bytes,
                                          std::size_t size, const char* options,
                                          const char* to) {
  last.messages.clear();
  last.output.clear();
  auto fail = [](const std::string& reason) {
    last.messages += reason + "\n";
    return 0;
  };
  const std::string input(name);
  const std::optional<InputKind> kind = InputKindOfExtension(ExtensionOfPath(input));
  if (!kind || input.find('/') != std::string::npos)
    return fail("unknown input format: " + ShownName(input));
  const std::optional<SaveFormat> format = SaveFormatOfExtension(to);
  if (!format) return fail("unknown output format '" + std::string(to) + "'");

  Settings settings;
  settings.import.match = kDefaultMatch;
  for (std::string_view rest = options; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) continue;
    const std::size_t equals = line.find('=');
    std::string error;
    if (!SetOption(line.substr(0, equals),
                   equals == std::string_view::npos ? "" : line.substr(equals + 1), settings,
                   error))
      return fail(error);
  }
  settings.import.match = MatchForOutput(settings.import.match, *format, settings.view);

  // The input under its own name, so that messages name it as the page does.
  ::mkdir("/in", 0700);
  ::mkdir("/out", 0700);
  if (::chdir("/in") != 0) return fail("no working folder");
  const std::string output = "/out/converted." + std::string(ExtensionOf(*format));
  if (!WriteFileReplacing(input, {bytes, size})) return fail(ShownName(input) + ": cannot store");
  const Job job{input, output, *kind, *format};
  Converter converter(settings);
  const bool ok = converter.Run(job, last.messages) &&
                  ReadWholeFile(output, std::size_t(1) << 30, last.output) == 0;
  if (ok) {
    RenderImagePass(converter.picture(), View::Flat53c, last.flat);
    RenderImagePass(converter.picture(), View::Zx, last.zx);
  }
  ::unlink(input.c_str());
  ::unlink(output.c_str());
  return ok ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* quorvane_convert_messages() { return last.messages.c_str(); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* quorvane_convert_output() { return last.output.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t quorvane_convert_output_size() { return last.output.size(); }
// The converted picture as 512 x 384 RGB in the "53c" view (0) or the "ZX" view (1).
EMSCRIPTEN_KEEPALIVE const std::uint8_t* quorvane_convert_preview(int zx) {
  return (zx ? last.zx : last.flat).pixels.data();
}
}
