// quorvane-convert: pictures in from images and the Spectrum formats, out to
// every format the editor saves and to tapes for real machines.

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "convert/batch.hpp"
#include "convert/console.hpp"
#include "convert/convert.hpp"
#include "convert/explorer.hpp"
#include "convert/import_choices.hpp"
#include "convert/preview.hpp"
#include "convert/process.hpp"
#include "convert/same_file.hpp"
#include "convert/thumbnail.hpp"
#include "files/disk.hpp"
#include "files/formats.hpp"
#include "files/path_name.hpp"
#include "import/decode.hpp"

namespace quorvane::convert {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr long kMaxJobs = 1024;

constexpr const char* kUsage =
    "Usage: quorvane-convert [OPTIONS] INPUT OUTPUT\n"
    "       quorvane-convert [OPTIONS] --to FORMAT [--out-dir DIR] INPUT...\n"
    "       quorvane-convert [OPTIONS] INPUT\n"
    "       quorvane-convert --thumbnail SIZE INPUT OUTPUT\n";

constexpr const char* kHelp =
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
    "Options:\n"
    "  --to FORMAT          convert every INPUT to FORMAT (an output extension)\n"
    "  --out-dir DIR        with --to: write into DIR (default: beside each input)\n"
    "  --view 53c|zx        view of .bmp and .png outputs (default 53c)\n"
    "  --fit stretch|fit|fill\n"
    "                       images: how the image meets the 4:3 screen\n"
    "                         stretch  the whole image onto the whole screen\n"
    "                         fit      keep the aspect ratio; pad with whole\n"
    "                                  cells of the --pad row (default)\n"
    "                         fill     keep the aspect ratio; fill the screen and\n"
    "                                  crop the middle\n"
    "  --dither none|fs|atkinson|ordered\n"
    "                       images: nearest colour per cell (default),\n"
    "                       Floyd-Steinberg or Atkinson error diffusion over the\n"
    "                       cells, or an 8x8 Bayer pattern of rows near each\n"
    "                       cell's colour and hue that mix to it\n"
    "  --match auto|flat|zx images: match what the checkerboard shows on a\n"
    "                       Spectrum (zx) or the colours the 53c view shows (flat);\n"
    "                       auto (default) is zx for .scr .tap .tzx .wav and for\n"
    "                       images in the ZX view, flat otherwise; ciede2000,\n"
    "                       flat-ciede2000 and zx-ciede2000 take the nearest by\n"
    "                       CIEDE2000 instead, more vivid, less true to lightness\n"
    "  --pad ROW            images: the palette row of --fit fit's padding (default 0)\n"
    "  --rows LIST          images: use only these palette rows, e.g. 0-35,40,52;\n"
    "                       neutral (the grey rows) or normal (no BRIGHT rows)\n"
    "  --brightness P       images: percent, -100..100: light times 1 + P/100\n"
    "  --contrast P         images: percent, -100..100: steeper (P > 0) or flatter\n"
    "                       about mid grey\n"
    "  --saturation P       images: percent, 100 unchanged, 0 grey, 200 twice as vivid\n"
    "  --gamma G            images: light raised to 1/G; above 1 lightens (default 1)\n"
    "                       (all four in linear light, before matching)\n"
    "  --levels auto|B,W    images: stretch black and white points to black and\n"
    "                       white, in linear light before the tone controls: auto\n"
    "                       takes the 0.5% and 99.5% lightness percentiles, B,W\n"
    "                       two grey levels 0-255 (default: unchanged)\n"
    "  --crop WxH+X+Y       images: convert only that rectangle, in pixels of the\n"
    "                       image as shown (after its EXIF orientation), before --fit\n"
    "  --preview FILE.png   images: also write one sheet of the source, the 53c view\n"
    "                       and the ZX view side by side\n"
    "  -j, --jobs N         with --to: convert N files at once (default: one per\n"
    "                       CPU this may run on)\n"
    "  --thumbnail SIZE     write INPUT as a Spectrum shows it, as a PNG at most SIZE\n"
    "                       pixels on its long side (at most 512), to OUTPUT\n"
    "                       whatever its name; for file managers' thumbnails\n"
    "  -h, --help           show this help and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "Exit status: 0 when every file converted, 1 when any failed, 2 for a usage error.\n";

std::string FormatNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

[[noreturn]] void UsageError(const std::string& what) {
  WriteText(stderr, std::string(kProgram) + ": " + what + "\nTry '" + std::string(kProgram) +
                        " --help' for more information.\n");
  HoldOwnConsole();
  std::exit(kExitUsage);
}

// The choice named `text`, or a usage error that lists them all.
template <typename Choices>
const auto& Chosen(const char* option, const char* text, const Choices& choices) {
  std::string names;
  for (const auto& choice : choices) {
    if (std::string_view(text) == choice.name) return choice;
    names += (names.empty() ? "" : ", ") + std::string(choice.name);
  }
  UsageError(std::string("unknown value '") + text + "' for --" + option + " (" + names + ")");
}

// A number option within [low, high].
double Number(const char* option, const char* text, NumberRange range) {
  const auto [low, high] = range;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value >= low && value <= high))
    UsageError(std::string("--") + option + " takes a number from " + FormatNumber(low) + " to " +
               FormatNumber(high) + ", not '" + ShownName(text) + "'");
  return value;
}

SaveFormat OutputFormat(std::string_view extension, std::string_view shown) {
  const std::optional<SaveFormat> format = SaveFormatOfExtension(extension);
  if (!format) UsageError("unknown output format '" + std::string(shown) + "'");
  return *format;
}

InputKind InputOf(const std::string& path) {
  const std::optional<InputKind> kind = InputKindOfExtension(ExtensionOfPath(path));
  if (!kind) UsageError("unknown input format: " + ShownName(path));
  return *kind;
}

// The input's base name with the new extension, in `dir` or beside the input.
std::string BatchOutput(const std::string& input, const std::string* dir, SaveFormat format) {
  const std::size_t start = FileNameStart(input);
  std::string name = input.substr(start);
  const std::string_view extension = ExtensionOfPath(name);
  if (!extension.empty()) name.resize(name.size() - extension.size() - 1);
  name += '.';
  name += ExtensionOf(format);
  if (dir)
    return (dir->empty() || IsPathSeparator(dir->back()) ? *dir : *dir + kPathSeparator) + name;
  return input.substr(0, start) + name;
}

unsigned Jobs(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || errno != 0 || n < 1 || n > kMaxJobs)
    UsageError(std::string("--jobs takes a number from 1 to ") + std::to_string(kMaxJobs) +
               ", not '" + ShownName(text) + "'");
  return static_cast<unsigned>(n);
}

// The argument an unknown or incomplete option came in. Short options are
// only -h, which ends the parse, and -j, which takes the rest of its word, so
// an unknown letter is always the first of its word: "-x.jpg" is at optind
// while getopt is still inside it, "-x" just before it when it is done.
const char* OffendingArgument(char** argv, int argc, int before) {
  if (optopt > 0 && optopt < 256 && optopt != 'j') {
    const std::string alone = std::string("-") + char(optopt);
    if (optind - 1 >= before && optind - 1 < argc && argv[optind - 1] == alone)
      return argv[optind - 1];
    if (optind < argc) return argv[optind];
  }
  return argv[optind - 1];
}

// A build without the HEIF decoder does not offer its extensions.
void PrintHelp() {
  std::string help = std::string(kUsage) + "\n" + kHelp;
  if (!ReadsHeif()) {
    const std::string_view heif = " .heic .heif .avif";
    help.erase(help.find(heif), heif.size());
  }
  WriteText(stdout, help);
}

int Main(int argc, char** argv) {
  const bool from_explorer = StartedFromExplorer();
  const std::size_t given = argc > 1 ? static_cast<std::size_t>(argc - 1) : 0;
  if (AsksForHelp(std::span<char* const>(argv + 1, given), from_explorer)) {
    PrintHelp();
    return 0;
  }
  enum : int {
    kTo = 256,
    kOutDir,
    kView,
    kFit,
    kDither,
    kMatch,
    kVersion,
    kPad,
    kRows,
    kBrightness,
    kContrast,
    kSaturation,
    kGamma,
    kPreview,
    kThumbnail,
    kCrop,
    kLevels,
  };
  static const option kOptions[] = {
      {"to", required_argument, nullptr, kTo},
      {"out-dir", required_argument, nullptr, kOutDir},
      {"view", required_argument, nullptr, kView},
      {"fit", required_argument, nullptr, kFit},
      {"dither", required_argument, nullptr, kDither},
      {"match", required_argument, nullptr, kMatch},
      {"pad", required_argument, nullptr, kPad},
      {"rows", required_argument, nullptr, kRows},
      {"brightness", required_argument, nullptr, kBrightness},
      {"contrast", required_argument, nullptr, kContrast},
      {"saturation", required_argument, nullptr, kSaturation},
      {"gamma", required_argument, nullptr, kGamma},
      {"preview", required_argument, nullptr, kPreview},
      {"crop", required_argument, nullptr, kCrop},
      {"levels", required_argument, nullptr, kLevels},
      {"jobs", required_argument, nullptr, 'j'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersion},
      {"thumbnail", required_argument, nullptr, kThumbnail},
      {nullptr, 0, nullptr, 0},
  };
  Settings settings;
  std::optional<SaveFormat> to;
  std::optional<std::string> out_dir;
  std::optional<int> thumbnail_size;
  std::optional<std::string> preview;
  settings.import.match = kDefaultMatch;
  std::optional<unsigned> threads;
  opterr = 0;  // the messages below, with the hint
  for (int c, before = optind; (c = getopt_long(argc, argv, ":hj:", kOptions, nullptr)) != -1;
       before = optind) {
    switch (c) {
      case 'j':
        threads = Jobs(optarg);
        break;
      case kTo: {
        std::string_view format = optarg;
        if (!format.empty() && format[0] == '.') format.remove_prefix(1);
        to = OutputFormat(format, optarg);
        break;
      }
      case kOutDir:
        out_dir = optarg;
        break;
      case kView:
        settings.view = Chosen("view", optarg, kViewChoices).value;
        break;
      case kFit:
        settings.import.fit = Chosen("fit", optarg, kFitChoices).value;
        break;
      case kDither:
        settings.import.dither = Chosen("dither", optarg, kDitherChoices).value;
        break;
      case kMatch: {
        const MatchChoice& choice = Chosen("match", optarg, kMatchChoices);
        settings.import.match = choice.match;
        settings.import.distance = choice.distance;
        break;
      }
      case kLevels: {
        std::string error;
        Levels levels;
        if (!ParseLevels(optarg, levels, error))
          UsageError("--levels '" + ShownName(optarg) + "': " + error);
        settings.import.levels = levels;
        break;
      }
      case kPad:
        settings.import.pad = int(Number("pad", optarg, kPadRange));
        if (settings.import.pad != std::strtod(optarg, nullptr))
          UsageError("--pad takes a palette row 0-71, not '" + ShownName(optarg) + "'");
        break;
      case kRows: {
        std::string error;
        if (!ParseRows(optarg, settings.import.rows, error))
          UsageError("--rows '" + ShownName(optarg) + "': " + error);
        break;
      }
      case kBrightness:
        settings.import.tone.brightness = Number("brightness", optarg, kBrightnessRange);
        break;
      case kContrast:
        settings.import.tone.contrast = Number("contrast", optarg, kContrastRange);
        break;
      case kSaturation:
        settings.import.tone.saturation = Number("saturation", optarg, kSaturationRange);
        break;
      case kGamma:
        settings.import.tone.gamma = Number("gamma", optarg, kGammaRange);
        break;
      case kPreview:
        // The sheet is PNG data whatever the name says; a .jpg name would hide that.
        if (SaveFormatOfExtension(ExtensionOfPath(optarg)) != SaveFormat::Png)
          UsageError("--preview needs a .png file name, not '" + ShownName(optarg) + "'");
        preview = optarg;
        break;
      case kCrop: {
        Crop crop;
        if (!ParseCrop(optarg, crop))
          UsageError("bad value '" + ShownName(optarg) + "' for --crop (WxH+X+Y)");
        settings.import.crop = crop;
        break;
      }
      case 'h':
        PrintHelp();
        return 0;
      case kThumbnail: {
        char* end = nullptr;
        errno = 0;
        const long size = std::strtol(optarg, &end, 10);
        if (end == optarg || *end != '\0' || errno != 0 || size < 1 || size > 1 << 16)
          UsageError("--thumbnail needs a size in pixels, not '" + ShownName(optarg) + "'");
        thumbnail_size = static_cast<int>(size);
        break;
      }
      case kVersion:
        WriteText(stdout, std::string(kProgram) + " " + QUORVANE_VERSION + "\n");
        return 0;
      case ':':
        UsageError("option '" + ShownName(OffendingArgument(argv, argc, before)) +
                   "' needs a value");
      default:
        UsageError("unknown option '" + ShownName(OffendingArgument(argv, argc, before)) + "'");
    }
  }
  const std::vector<std::string> args(argv + optind, argv + argc);

  if (thumbnail_size) {
    if (to || out_dir) UsageError("--thumbnail takes no --to or --out-dir");
    if (args.size() != 2) UsageError("--thumbnail needs SIZE, INPUT and OUTPUT");
    // A thumbnail shows the picture as a Spectrum does.
    settings.import.match = MatchForOutput(settings.import.match, SaveFormat::Png, View::Zx);
    std::string messages;
    const bool ok =
        WriteThumbnail(args[0], InputOf(args[0]), *thumbnail_size, args[1], settings, messages);
    WriteText(stderr, messages);
    return ok ? 0 : kExitFailed;
  }

  std::vector<Job> jobs;
  if (to) {
    if (args.empty()) UsageError("--to needs at least one INPUT");
    for (const std::string& input : args)
      jobs.push_back(
          {input, BatchOutput(input, out_dir ? &*out_dir : nullptr, *to), InputOf(input), *to});
  } else if (out_dir) {
    UsageError("--out-dir goes with --to");
  } else if (EachBesideItself(args.size(), from_explorer, ArgumentsFromPattern())) {
    for (const std::string& input : args)
      jobs.push_back(
          {input, BatchOutput(input, nullptr, kBesideFormat), InputOf(input), kBesideFormat});
  } else {
    if (args.size() != 2) UsageError("expected INPUT and OUTPUT, or --to FORMAT and INPUT...");
    const std::string_view extension = ExtensionOfPath(args[1]);
    jobs.push_back({args[0], args[1], InputOf(args[0]), OutputFormat(extension, args[1])});
  }
  settings.import.match = MatchForOutput(settings.import.match, jobs[0].format, settings.view);
  if (preview && (jobs.size() != 1 || jobs[0].kind != InputKind::Image))
    UsageError("--preview goes with one image INPUT and its OUTPUT");
  if (jobs.size() == 1) {
    // The sheet written last would replace the picture or its source.
    const char* over = !preview                               ? nullptr
                       : WritesOver(*preview, jobs[0].input)  ? "input"
                       : WritesOver(*preview, jobs[0].output) ? "output"
                                                              : nullptr;
    if (over) {
      const std::string reason = std::string("the preview is the ") + over + "; nothing written";
      WriteText(stderr, MessageLine(*preview, reason));
      return kExitFailed;
    }
    Converter converter(settings);
    std::string messages;
    bool ok = converter.Run(jobs[0], messages);
    std::string error;
    if (ok && preview && !WritePreview(jobs[0].input, settings, *preview, error)) {
      messages += std::string(kProgram) + ": " + ShownName(*preview) + ": " + error + "\n";
      ok = false;
    }
    WriteText(stderr, messages);
    return ok ? 0 : kExitFailed;
  }
  return RunJobs(jobs, settings, threads.value_or(DefaultThreads()), ::isatty(STDERR_FILENO) == 1)
             ? 0
             : kExitFailed;
}

}  // namespace
}  // namespace quorvane::convert

#ifdef _WIN32
// cmd and PowerShell pass "*.53c" on as typed; this asks the C runtime to
// expand wildcards in the arguments, as a Unix shell does.
extern "C" {
int _dowildcard = -1;
}
#endif

int main(int argc, char** argv) {
  quorvane::convert::RemoveTemporariesWhenEnded();
  const int status = quorvane::convert::Main(argc, argv);
  quorvane::convert::HoldOwnConsole();
  return status;
}
