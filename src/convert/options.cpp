#include "convert/options.hpp"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "convert/convert.hpp"
#include "files/path_name.hpp"
#include "text/json.hpp"

namespace quorvane::convert {
namespace {

using Error = std::optional<std::string>;

constexpr long kMaxJobs = 1024;
constexpr NumberRange kJobsRange = {1, kMaxJobs};
constexpr NumberRange kThumbnailRange = {1, 1 << 16};

constexpr auto kViewNames = NamesOf(kViewChoices);
constexpr auto kFitNames = NamesOf(kFitChoices);
constexpr auto kDitherNames = NamesOf(kDitherChoices);
constexpr auto kMatchNames = NamesOf(kMatchChoices);

std::string FormatNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// A value as messages quote it: 'value', escaped where it holds control characters.
std::string Quote(std::string_view value) { return "'" + ShownName(value) + "'"; }

std::string Dashed(const ConverterOption& option) { return "--" + std::string(option.name); }

// The choice of `choices` named `text`, or the message that lists them all.
template <typename Choices>
Error Choose(const ConverterOption& option, std::string_view text, const Choices& choices,
             const typename Choices::value_type*& chosen) {
  std::string names;
  for (const auto& choice : choices) {
    if (text == choice.name) {
      chosen = &choice;
      return std::nullopt;
    }
    names += (names.empty() ? "" : ", ") + std::string(choice.name);
  }
  return "unknown value " + Quote(text) + " for " + Dashed(option) + " (" + names + ")";
}

template <typename Value, std::size_t N>
Error SetChoice(const ConverterOption& option, std::string_view text,
                const std::array<Named<Value>, N>& choices, Value& value) {
  const Named<Value>* chosen = nullptr;
  Error error = Choose(option, text, choices, chosen);
  if (!error) value = chosen->value;
  return error;
}

// A number within the option's range, read as strtod reads it.
Error SetNumber(const ConverterOption& option, std::string_view text, double& value) {
  const std::string copy(text);
  char* end = nullptr;
  const double number = std::strtod(copy.c_str(), &end);
  const auto [low, high] = option.range;
  if (end == copy.c_str() || *end != '\0' || !(number >= low && number <= high))
    return Dashed(option) + " takes a number from " + FormatNumber(low) + " to " +
           FormatNumber(high) + ", not " + Quote(text);
  value = number;
  return std::nullopt;
}

// A whole number in decimal within the option's range; false when it is not one.
bool WholeNumber(const ConverterOption& option, std::string_view text, long& value) {
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  value = std::strtol(copy.c_str(), &end, 10);
  return !copy.empty() && *end == '\0' && errno == 0 && value >= option.range.low &&
         value <= option.range.high;
}

Error SetTo(const ConverterOption&, std::string_view text, Request& request) {
  std::string_view extension = text;
  if (!extension.empty() && extension[0] == '.') extension.remove_prefix(1);
  request.to = SaveFormatOfExtension(extension);
  if (!request.to) return UnknownOutputFormat(text);
  return std::nullopt;
}

Error SetMatch(const ConverterOption& option, std::string_view text, Request& request) {
  const MatchChoice* chosen = nullptr;
  Error error = Choose(option, text, kMatchChoices, chosen);
  if (!error) {
    request.settings.import.match = chosen->match;
    request.settings.import.distance = chosen->distance;
  }
  return error;
}

// A palette row, for --pad and --background.
template <typename Row>
Error SetRow(const ConverterOption& option, std::string_view text, Row& row) {
  double value = 0;
  if (Error error = SetNumber(option, text, value)) return error;
  if (value != static_cast<int>(value))
    return Dashed(option) + " takes a palette row 0-71, not " + Quote(text);
  row = static_cast<int>(value);
  return std::nullopt;
}

Error SetRows(const ConverterOption& option, std::string_view text, Request& request) {
  std::string error;
  if (!ParseRows(text, request.settings.import.rows, error))
    return Dashed(option) + " " + Quote(text) + ": " + error;
  return std::nullopt;
}

Error SetLevels(const ConverterOption& option, std::string_view text, Request& request) {
  std::string error;
  Levels levels;
  if (!ParseLevels(text, levels, error)) return Dashed(option) + " " + Quote(text) + ": " + error;
  request.settings.import.levels = levels;
  return std::nullopt;
}

Error SetCrop(const ConverterOption& option, std::string_view text, Request& request) {
  Crop crop;
  if (!ParseCrop(text, crop))
    return "bad value " + Quote(text) + " for " + Dashed(option) + " (" +
           std::string(option.value_name) + ")";
  request.settings.import.crop = crop;
  return std::nullopt;
}

Error SetPreview(const ConverterOption& option, std::string_view text, Request& request) {
  // The sheet is PNG data whatever the name says; a .jpg name would hide that.
  if (SaveFormatOfExtension(ExtensionOfPath(text)) != SaveFormat::Png)
    return Dashed(option) + " needs a .png file name, not " + Quote(text);
  request.preview = std::string(text);
  return std::nullopt;
}

Error SetJobs(const ConverterOption& option, std::string_view text, Request& request) {
  long jobs = 0;
  if (!WholeNumber(option, text, jobs))
    return Dashed(option) + " takes a number from 1 to " + std::to_string(kMaxJobs) + ", not " +
           Quote(text);
  request.jobs = static_cast<unsigned>(jobs);
  return std::nullopt;
}

Error SetThumbnail(const ConverterOption& option, std::string_view text, Request& request) {
  long size = 0;
  if (!WholeNumber(option, text, size))
    return Dashed(option) + " needs a size in pixels, not " + Quote(text);
  request.thumbnail_size = static_cast<int>(size);
  return std::nullopt;
}

// Adding an option is one entry here and its field in Request or Settings.
// Each entry names only what it has; the rest keep their defaults, which
// GCC's warning on designated initializers does not see.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
constexpr ConverterOption kOptions[] = {
    {.name = "to",
     .kind = OptionKind::Choice,
     .value_name = "FORMAT",
     .choices = kSaveExtensions,
     .default_value = ExtensionOf(kBesideFormat),
     .label = "Output format",
     .help = "convert every INPUT to FORMAT (an output extension)",
     .set = SetTo},
    {.name = "out-dir",
     .kind = OptionKind::Name,
     .value_name = "DIR",
     .help = "with --to: write into DIR (default: beside each input)",
     .set = [](const ConverterOption&, std::string_view text, Request& request) -> Error {
       request.out_dir = std::string(text);
       return std::nullopt;
     }},
    {.name = "view",
     .kind = OptionKind::Choice,
     .choices = kViewNames,
     .default_value = "53c",
     .label = "View of .bmp and .png",
     .help = "view of .bmp and .png outputs (default 53c)",
     .set =
         [](const ConverterOption& option, std::string_view text, Request& request) {
           return SetChoice(option, text, kViewChoices, request.settings.view);
         }},
    {.name = "fit",
     .kind = OptionKind::Choice,
     .choices = kFitNames,
     .default_value = "fit",
     .label = "Fit",
     .help = "images: how the image meets the 4:3 screen\n"
             "  stretch  the whole image onto the whole screen\n"
             "  fit      keep the aspect ratio; pad with whole\n"
             "           cells of the --pad row (default)\n"
             "  fill     keep the aspect ratio; fill the screen and\n"
             "           crop the middle",
     .set =
         [](const ConverterOption& option, std::string_view text, Request& request) {
           return SetChoice(option, text, kFitChoices, request.settings.import.fit);
         }},
    {.name = "dither",
     .kind = OptionKind::Choice,
     .choices = kDitherNames,
     .default_value = "none",
     .label = "Dither",
     .help = "images: nearest colour per cell (default),\n"
             "Floyd-Steinberg or Atkinson error diffusion over the\n"
             "cells, or an 8x8 Bayer pattern of rows near each\n"
             "cell's colour and hue that mix to it",
     .set =
         [](const ConverterOption& option, std::string_view text, Request& request) {
           return SetChoice(option, text, kDitherChoices, request.settings.import.dither);
         }},
    {.name = "match",
     .kind = OptionKind::Choice,
     .value_name = "auto|flat|zx",
     .choices = kMatchNames,
     .default_value = "auto",
     .label = "Match",
     .help = "images: match what the checkerboard shows on a\n"
             "Spectrum (zx) or the colours the 53c view shows (flat);\n"
             "auto (default) is zx for .scr .tap .tzx .wav and for\n"
             "images in the ZX view, flat otherwise; ciede2000,\n"
             "flat-ciede2000 and zx-ciede2000 take the nearest by\n"
             "CIEDE2000 instead, more vivid, less true to lightness",
     .set = SetMatch},
    {.name = "pad",
     .kind = OptionKind::Number,
     .value_name = "ROW",
     .range = kPadRange,
     .whole = true,
     .default_value = "0",
     .label = "Padding row",
     .help = "images: the palette row of --fit fit's padding\n(default 0)",
     .set = [](const ConverterOption& option, std::string_view text,
               Request& request) { return SetRow(option, text, request.settings.import.pad); }},
    {.name = "background",
     .kind = OptionKind::Number,
     .value_name = "ROW",
     .range = kPadRange,
     .whole = true,
     .label = "Background row",
     .placeholder = "pad row",
     .help = "images: the palette row transparent pixels are laid\n"
             "over, in linear light (default: the --pad row)",
     .set =
         [](const ConverterOption& option, std::string_view text, Request& request) {
           return SetRow(option, text, request.settings.import.background);
         }},
    {.name = "rows",
     .kind = OptionKind::Text,
     .value_name = "LIST",
     .label = "Rows (e.g. 0-35,40)",
     .placeholder = "all",
     .help = "images: use only these palette rows, e.g. 0-35,40,52;\n"
             "neutral (the grey rows) or normal (no BRIGHT rows)",
     .set = SetRows},
    {.name = "brightness",
     .kind = OptionKind::Number,
     .value_name = "P",
     .range = kBrightnessRange,
     .default_value = "0",
     .label = "Brightness %",
     .help = "images: percent, -100..100: light times 1 + P/100",
     .set =
         [](const ConverterOption& option, std::string_view text, Request& request) {
           return SetNumber(option, text, request.settings.import.tone.brightness);
         }},
    {.name = "contrast",
     .kind = OptionKind::Number,
     .value_name = "P",
     .range = kContrastRange,
     .default_value = "0",
     .label = "Contrast %",
     .help = "images: percent, -100..100: steeper (P > 0) or flatter\n"
             "about mid grey, in sRGB values (perceived lightness)",
     .set =
         [](const ConverterOption& option, std::string_view text, Request& request) {
           return SetNumber(option, text, request.settings.import.tone.contrast);
         }},
    {.name = "saturation",
     .kind = OptionKind::Number,
     .value_name = "P",
     .range = kSaturationRange,
     .default_value = "100",
     .label = "Saturation %",
     .help = "images: percent, 100 unchanged, 0 grey, 200 twice as\nvivid",
     .set =
         [](const ConverterOption& option, std::string_view text, Request& request) {
           return SetNumber(option, text, request.settings.import.tone.saturation);
         }},
    {.name = "gamma",
     .kind = OptionKind::Number,
     .value_name = "G",
     .range = kGammaRange,
     .default_value = "1",
     .label = "Gamma",
     .help = "images: light raised to 1/G; above 1 lightens\n"
             "(default 1); brightness, saturation and gamma in\n"
             "linear light, all four before matching",
     .set =
         [](const ConverterOption& option, std::string_view text, Request& request) {
           return SetNumber(option, text, request.settings.import.tone.gamma);
         }},
    {.name = "levels",
     .kind = OptionKind::Text,
     .value_name = "auto|B,W",
     .label = "Levels",
     .placeholder = "none (auto, or B,W)",
     .help = "images: stretch black and white points to black and\n"
             "white, in linear light before the tone controls: auto\n"
             "takes the 0.5% and 99.5% lightness percentiles, B,W\n"
             "two grey levels 0-255 (default: unchanged)",
     .set = SetLevels},
    {.name = "crop",
     .kind = OptionKind::Text,
     .value_name = "WxH+X+Y",
     .label = "Crop WxH+X+Y",
     .placeholder = "whole image",
     .help = "images: convert only that rectangle, in pixels of the\n"
             "image as shown (after its EXIF orientation), before\n"
             "--fit",
     .set = SetCrop},
    {.name = "preview",
     .kind = OptionKind::Name,
     .value_name = "FILE.png",
     .help = "images: also write one sheet of the source, the 53c view\n"
             "and the ZX view side by side",
     .set = SetPreview},
    {.name = "jobs",
     .letter = 'j',
     .kind = OptionKind::Number,
     .value_name = "N",
     .range = kJobsRange,
     .whole = true,
     .help = "with --to: convert N files at once (default: one per\nCPU this may run on)",
     .set = SetJobs},
    {.name = "thumbnail",
     .kind = OptionKind::Number,
     .value_name = "SIZE",
     .range = kThumbnailRange,
     .whole = true,
     .help = "write INPUT as a Spectrum shows it, as a PNG at most\n"
             "SIZE pixels on its long side (at most 512), to OUTPUT\n"
             "whatever its name; for file managers' thumbnails",
     .set = SetThumbnail},
    {.name = "help",
     .letter = 'h',
     .kind = OptionKind::Flag,
     .help = "show this help and exit",
     .set = [](const ConverterOption&, std::string_view, Request& request) -> Error {
       request.help = true;
       return std::nullopt;
     }},
    {.name = "version",
     .kind = OptionKind::Flag,
     .help = "show the version and exit",
     .set = [](const ConverterOption&, std::string_view, Request& request) -> Error {
       request.version = true;
       return std::nullopt;
     }},
};
#pragma GCC diagnostic pop

// The help's second column, where each option's lines start.
constexpr std::size_t kHelpColumn = 23;

std::string Synopsis(const ConverterOption& option) {
  std::string text = option.letter ? std::string("-") + option.letter + ", " : std::string();
  text += Dashed(option);
  if (option.kind == OptionKind::Flag) return text;
  text += ' ';
  if (!option.value_name.empty()) return text + std::string(option.value_name);
  for (std::size_t i = 0; i < option.choices.size(); ++i)
    text += (i ? "|" : "") + std::string(option.choices[i]);
  return text;
}

std::string OptionsHelp() {
  std::string help;
  for (const ConverterOption& option : kOptions) {
    std::string line = "  " + Synopsis(option);
    if (line.size() + 1 > kHelpColumn) {
      help += line + "\n";
      line.clear();
    }
    for (std::string_view rest = option.help; !rest.empty();) {
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      line.resize(kHelpColumn, ' ');
      help += line.append(rest.substr(0, end)) + "\n";
      line.clear();
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
  }
  return help;
}

}  // namespace

std::string UnknownOutputFormat(std::string_view shown) {
  return "unknown output format " + Quote(shown);
}

std::span<const ConverterOption> ConverterOptions() { return kOptions; }

const ConverterOption* FindOption(std::string_view name) {
  for (const ConverterOption& option : kOptions)
    if (option.name == name) return &option;
  return nullptr;
}

std::string UsageText() {
  return "Usage: quorvane-convert [OPTIONS] INPUT OUTPUT\n"
         "       quorvane-convert [OPTIONS] --to FORMAT [--out-dir DIR] INPUT...\n"
         "       quorvane-convert [OPTIONS] INPUT\n"
         "       quorvane-convert --thumbnail SIZE INPUT OUTPUT\n";
}

std::string HelpText(bool reads_heif) {
  std::string help =
      UsageText() +
      "\n"
      "Converts pictures for Quorvane, the ZX Spectrum 53c paint program. Formats\n"
      "come from the file extensions, in any letter case. An INPUT alone becomes a\n"
      ".53c of its name beside it; so does each file dropped on the program in\n"
      "Windows Explorer.\n"
      "\n"
      "Inputs:  .53c .atr .scr .tap, and images: .png .jpg .jpeg .gif (first frame)\n"
      "         .bmp .tga .pnm .ppm .pgm .webp .heic .heif .avif (told apart by\n"
      "         content; EXIF orientation and colour profiles applied)\n"
      "Outputs: .53c .atr .scr .tap .bmp .png (as the editor's Save writes them),\n"
      "         .tzx and .wav (the .tap as a TZX file, or as sound for a real\n"
      "         Spectrum's EAR socket)\n"
      "\n"
      "Options:\n" +
      OptionsHelp() +
      "\n"
      "Exit status: 0 when all converted, 1 when any failed, 2 for a usage error.\n";
  if (!reads_heif) {
    const std::string_view heif = " .heic .heif .avif";
    help.erase(help.find(heif), heif.size());
  }
  return help;
}

std::string ShortHelpText() {
  return "quorvane-convert converts photos and pictures for Quorvane, the ZX Spectrum\n"
         "53c paint program.\n"
         "\n"
         "Drop photos or pictures on quorvane-convert.exe: each becomes a .53c picture\n"
         "of its name beside it, photo.png -> photo.53c, or photo (2).53c and so on\n"
         "where that name is taken, so that no file is written over.\n"
         "\n"
         "In cmd or PowerShell it writes every format, with options:\n" +
         UsageText() + "Type quorvane-convert /? there for all of them.\n\n";
}

namespace {

// The argument an unknown or incomplete option came in. Short options either
// take no value (-h, which ends the parse) or take the rest of their word
// (-j), so an unknown letter is always the first of its word: "-x.jpg" is at
// optind while getopt is still inside it, "-x" just before it when it is done.
const char* OffendingArgument(char** argv, int argc, int before) {
  const bool takes_value = std::any_of(std::begin(kOptions), std::end(kOptions), [](auto& o) {
    return o.letter != 0 && o.letter == optopt && o.kind != OptionKind::Flag;
  });
  if (optopt > 0 && optopt < 256 && !takes_value) {
    const std::string alone = std::string("-") + char(optopt);
    if (optind - 1 >= before && optind - 1 < argc && argv[optind - 1] == alone)
      return argv[optind - 1];
    if (optind < argc) return argv[optind];
  }
  return argv[optind - 1];
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  // getopt_long's table from this one: each option's index above any letter.
  constexpr int kFirst = 256;
  std::vector<option> longs;
  std::string shorts = ":";  // ':' for a missing value, told apart from '?'
  for (const ConverterOption& entry : kOptions) {
    const int has_arg = entry.kind == OptionKind::Flag ? no_argument : required_argument;
    longs.push_back({entry.name.data(), has_arg, nullptr, kFirst + int(&entry - kOptions)});
    if (entry.letter) shorts += std::string(1, entry.letter) + (has_arg ? ":" : "");
  }
  longs.push_back({nullptr, 0, nullptr, 0});

  CommandLine parsed;
  opterr = 0;  // the messages below, with the hint
  optind = 0;  // a fresh parse, whatever one before it left
  for (int c, before = 1;
       (c = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr)) != -1;
       before = optind) {
    if (c == ':') {
      parsed.error =
          "option '" + ShownName(OffendingArgument(argv, argc, before)) + "' needs a value";
      return parsed;
    }
    const ConverterOption* entry = nullptr;
    if (c >= kFirst) entry = &kOptions[c - kFirst];
    for (const ConverterOption& letter : kOptions)
      if (letter.letter != 0 && letter.letter == c) entry = &letter;
    if (entry == nullptr) {
      parsed.error = "unknown option '" + ShownName(OffendingArgument(argv, argc, before)) + "'";
      return parsed;
    }
    if ((parsed.error = entry->set(*entry, optarg ? optarg : "", parsed.request))) return parsed;
    if (parsed.request.help || parsed.request.version) return parsed;
  }
  parsed.arguments.assign(argv + optind, argv + argc);
  return parsed;
}

std::optional<std::string> SetPageOption(std::string_view name, std::string_view value,
                                         Request& request) {
  const ConverterOption* option = FindOption(name);
  if (option == nullptr || option->label.empty())
    return "unknown option '" + ShownName("--" + std::string(name)) + "'";
  return option->set(*option, value, request);
}

std::string PageOptionsJson() {
  std::string json;
  for (const ConverterOption& option : kOptions) {
    if (option.label.empty()) continue;
    const char* kind = option.kind == OptionKind::Choice   ? "choice"
                       : option.kind == OptionKind::Number ? "number"
                                                           : "text";
    json += json.empty() ? "[" : ",";
    json += "{\"name\":" + JsonString(option.name) + ",\"label\":" + JsonString(option.label) +
            ",\"kind\":\"" + kind + "\",\"default\":" + JsonString(option.default_value);
    if (option.kind == OptionKind::Choice) {
      std::string names;
      for (const std::string_view choice : option.choices)
        names += (names.empty() ? "" : ",") + JsonString(choice);
      json += ",\"choices\":[" + names + "]";
    } else if (option.kind == OptionKind::Number) {
      json += ",\"low\":" + FormatNumber(option.range.low) +
              ",\"high\":" + FormatNumber(option.range.high) +
              ",\"whole\":" + (option.whole ? "true" : "false");
    }
    if (option.kind != OptionKind::Choice)
      json += ",\"placeholder\":" + JsonString(option.placeholder);
    json += "}";
  }
  return json + "]";
}

}  // namespace quorvane::convert
