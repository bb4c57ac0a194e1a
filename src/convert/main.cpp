// quorvane-convert: pictures in from images and the Spectrum formats, out to
// every format the editor saves and to tapes for real machines.

#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "convert/batch.hpp"
#include "convert/convert.hpp"
#include "files/disk.hpp"
#include "files/formats.hpp"

namespace quorvane::convert {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: quorvane-convert [OPTIONS] INPUT OUTPUT\n"
    "       quorvane-convert [OPTIONS] --to FORMAT [--out-dir DIR] INPUT...\n";

constexpr const char* kHelp =
    "Converts pictures for Quorvane, the ZX Spectrum 53c paint program. Formats\n"
    "come from the file extensions, in any letter case.\n"
    "\n"
    "Inputs:  .53c .atr .scr .tap, and images: .png .jpg .jpeg .gif (first frame)\n"
    "         .bmp .tga .pnm .ppm .pgm\n"
    "Outputs: .53c .atr .scr .tap .bmp .png (as the editor's Save writes them),\n"
    "         .tzx and .wav (the .tap as a TZX file, or as sound for a real\n"
    "         Spectrum's EAR socket)\n"
    "\n"
    "Options:\n"
    "  --to FORMAT          convert every INPUT to FORMAT (an output extension)\n"
    "  --out-dir DIR        with --to: write into DIR (default: beside each input)\n"
    "  --view 53c|zx        view of .bmp and .png outputs (default 53c)\n"
    "  --fit stretch|fit|fill\n"
    "                       images: fill the screen, keep the aspect ratio and pad\n"
    "                       with palette row 0 (default), or crop the middle\n"
    "  --dither none|fs     images: nearest colour per cell (default), or\n"
    "                       Floyd-Steinberg error diffusion over the cells\n"
    "  --match flat|zx      images: match the colours the 53c view shows (default),\n"
    "                       or what the checkerboard shows on a Spectrum\n"
    "  -h, --help           show this help and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "Exit status: 0 when every file converted, 1 when any failed, 2 for a usage error.\n";

[[noreturn]] void UsageError(const std::string& what) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram.data(),
               what.c_str(), kProgram.data());
  std::exit(kExitUsage);
}

template <typename Value>
Value Choice(const char* option, const char* text,
             std::initializer_list<std::pair<const char*, Value>> choices) {
  std::string names;
  for (const auto& [name, value] : choices) {
    if (std::string_view(text) == name) return value;
    names += names.empty() ? name : std::string(", ") + name;
  }
  UsageError(std::string("unknown value '") + text + "' for --" + option + " (" + names + ")");
}

SaveFormat OutputFormat(std::string_view extension, std::string_view shown) {
  const std::optional<SaveFormat> format = SaveFormatOfExtension(extension);
  if (!format) UsageError("unknown output format '" + std::string(shown) + "'");
  return *format;
}

InputKind InputOf(const std::string& path) {
  const std::optional<InputKind> kind = InputKindOfExtension(ExtensionOfPath(path));
  if (!kind) UsageError("unknown input format: " + path);
  return *kind;
}

// The input's base name with the new extension, in `dir` or beside the input.
std::string BatchOutput(const std::string& input, const std::string* dir, SaveFormat format) {
  const std::size_t slash = input.rfind('/');
  std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
  const std::string_view extension = ExtensionOfPath(name);
  if (!extension.empty()) name.resize(name.size() - extension.size() - 1);
  name += '.';
  name += ExtensionOf(format);
  if (dir) return (dir->empty() || dir->back() == '/' ? *dir : *dir + "/") + name;
  return slash == std::string::npos ? name : input.substr(0, slash + 1) + name;
}

int Main(int argc, char** argv) {
  enum : int { kTo = 256, kOutDir, kView, kFit, kDither, kMatch, kVersion };
  static const option kOptions[] = {
      {"to", required_argument, nullptr, kTo},
      {"out-dir", required_argument, nullptr, kOutDir},
      {"view", required_argument, nullptr, kView},
      {"fit", required_argument, nullptr, kFit},
      {"dither", required_argument, nullptr, kDither},
      {"match", required_argument, nullptr, kMatch},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  Settings settings;
  std::optional<SaveFormat> to;
  std::optional<std::string> out_dir;
  opterr = 0;  // the messages below, with the hint
  for (int c; (c = getopt_long(argc, argv, ":h", kOptions, nullptr)) != -1;) {
    switch (c) {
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
        settings.view = Choice<View>("view", optarg, {{"53c", View::Flat53c}, {"zx", View::Zx}});
        break;
      case kFit:
        settings.import.fit = Choice<Fit>(
            "fit", optarg, {{"stretch", Fit::Stretch}, {"fit", Fit::Fit}, {"fill", Fit::Fill}});
        break;
      case kDither:
        settings.import.dither = Choice<Dither>(
            "dither", optarg, {{"none", Dither::None}, {"fs", Dither::FloydSteinberg}});
        break;
      case kMatch:
        settings.import.match =
            Choice<Match>("match", optarg, {{"flat", Match::Flat}, {"zx", Match::Zx}});
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        std::fputs("\n", stdout);
        std::fputs(kHelp, stdout);
        return 0;
      case kVersion:
        std::printf("%s %s\n", kProgram.data(), QUORVANE_VERSION);
        return 0;
      case ':':
        UsageError(std::string("option '") + argv[optind - 1] + "' needs a value");
      default:
        UsageError(std::string("unknown option '") + argv[optind - 1] + "'");
    }
  }
  const std::vector<std::string> args(argv + optind, argv + argc);

  std::vector<Job> jobs;
  if (to) {
    if (args.empty()) UsageError("--to needs at least one INPUT");
    for (const std::string& input : args)
      jobs.push_back(
          {input, BatchOutput(input, out_dir ? &*out_dir : nullptr, *to), InputOf(input), *to});
  } else {
    if (out_dir) UsageError("--out-dir goes with --to");
    if (args.size() != 2) UsageError("expected INPUT and OUTPUT, or --to FORMAT and INPUT...");
    const std::string_view extension = ExtensionOfPath(args[1]);
    jobs.push_back({args[0], args[1], InputOf(args[0]), OutputFormat(extension, args[1])});
  }
  if (jobs.size() == 1) {
    Converter converter(settings);
    std::string messages;
    const bool ok = converter.Run(jobs[0], messages);
    std::fputs(messages.c_str(), stderr);
    return ok ? 0 : kExitFailed;
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return RunJobs(jobs, settings, cores, ::isatty(STDERR_FILENO) == 1) ? 0 : kExitFailed;
}

}  // namespace
}  // namespace quorvane::convert

#ifndef _WIN32
namespace {

// Ctrl+C, SIGTERM or a closed terminal in the middle of a batch leaves no
// hidden temporaries; the program then ends by that signal as it would have.
extern "C" void EndRemovingTemporaries(int signal_number) {
  quorvane::RemoveSaveTemporaries();
  ::raise(signal_number);  // SA_RESETHAND: the default action, once this returns
}

void HandleEndingSignals() {
  struct sigaction action {};
  action.sa_handler = EndRemovingTemporaries;
  action.sa_flags = SA_RESETHAND;
  sigfillset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // One ignored from the start (nohup, a background job) stays ignored.
    if (::sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      ::sigaction(signal_number, &action, nullptr);
  }
  // A file size limit fails a write with EFBIG, reported, instead of ending the batch.
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace
#endif

int main(int argc, char** argv) {
#ifndef _WIN32
  HandleEndingSignals();  // on Windows a temporary goes by itself as the process ends
#endif
  return quorvane::convert::Main(argc, argv);
}
