// quorvane-convert: pictures in from images and the Spectrum formats, out to
// every format the editor saves and to tapes for real machines.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "convert/batch.hpp"
#include "convert/console.hpp"
#include "convert/convert.hpp"
#include "convert/explorer.hpp"
#include "convert/import_choices.hpp"
#include "convert/options.hpp"
#include "convert/output_name.hpp"
#include "convert/preview.hpp"
#include "convert/process.hpp"
#include "convert/same_file.hpp"
#include "convert/thumbnail.hpp"
#include "import/decode.hpp"

namespace quorvane::convert {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

[[noreturn]] void UsageError(const std::string& what) {
  WriteText(stderr, std::string(kProgram) + ": " + what + "\nTry '" + std::string(kProgram) + " " +
                        std::string(HelpSwitch()) + "' for more information.\n");
  HoldOwnConsole();
  std::exit(kExitUsage);
}

SaveFormat OutputFormat(std::string_view extension, std::string_view shown) {
  const std::optional<SaveFormat> format = SaveFormatOfExtension(extension);
  if (!format) UsageError(UnknownOutputFormat(shown));
  return *format;
}

InputKind InputOf(const std::string& path) {
  const std::optional<InputKind> kind = InputKindOfExtension(ExtensionOfPath(path));
  if (!kind) UsageError("unknown input format: " + ShownName(path));
  return *kind;
}

void PrintHelp() { WriteText(stdout, HelpText(ReadsHeif())); }

int Main(int argc, char** argv) {
  const bool from_explorer = StartedFromExplorer();
  const std::size_t given = argc > 1 ? static_cast<std::size_t>(argc - 1) : 0;
  // A double-click: what to drop on the program, short enough that its
  // window shows it whole above the prompt to press Enter.
  if (given == 0 && from_explorer) {
    WriteText(stdout, ShortHelpText());
    return 0;
  }
  if (AsksForHelp(std::span<char* const>(argv + 1, given))) {
    PrintHelp();
    return 0;
  }
  CommandLine parsed = ParseCommandLine(argc, argv);
  if (parsed.error) UsageError(*parsed.error);
  Request& request = parsed.request;
  if (request.help) {
    PrintHelp();
    return 0;
  }
  if (request.version) {
    WriteText(stdout, std::string(kProgram) + " " + QUORVANE_VERSION + "\n");
    return 0;
  }
  Settings& settings = request.settings;
  const std::optional<SaveFormat>& to = request.to;
  const std::optional<std::string>& out_dir = request.out_dir;
  const std::optional<std::string>& preview = request.preview;
  const Arguments read =
      ReadArguments(parsed.arguments, !ShellExpandsPatterns(), from_explorer, to.has_value());
  const std::vector<std::string>& args = read.names;

  if (request.thumbnail_size) {
    if (to || out_dir) UsageError("--thumbnail takes no --to or --out-dir");
    if (args.size() != 2 || parsed.arguments.size() != 2)
      UsageError("--thumbnail needs SIZE, INPUT and OUTPUT");
    // A thumbnail shows the picture as a Spectrum does.
    settings.import.match = MatchForOutput(settings.import.match, SaveFormat::Png, View::Zx);
    std::string messages;
    const bool ok = WriteThumbnail(args[0], InputOf(args[0]), *request.thumbnail_size, args[1],
                                   settings, messages);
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
  } else if (read.each_beside_itself) {
    // Beside its input a picture takes a free name: the user named no file
    // to replace. A .53c input's own name stays, to be refused as the input.
    std::set<OutputKey> chosen;
    for (const std::string& input : args) {
      std::string output = BatchOutput(input, nullptr, kBesideFormat);
      if (KeyOfOutput(output) != KeyOfOutput(input)) output = FreeOutputName(output, chosen);
      chosen.insert(KeyOfOutput(output));
      jobs.push_back({input, std::move(output), InputOf(input), kBesideFormat, true});
    }
  } else {
    if (read.error) UsageError(*read.error);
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
    if (ok && jobs[0].tell_output) WriteText(stdout, WrittenLine(jobs[0]));
    return ok ? 0 : kExitFailed;
  }
  return RunJobs(jobs, settings, request.jobs.value_or(DefaultThreads()),
                 ::isatty(STDERR_FILENO) == 1)
             ? 0
             : kExitFailed;
}

}  // namespace
}  // namespace quorvane::convert

int main(int argc, char** argv) {
  quorvane::convert::RemoveTemporariesWhenEnded();
  const int status = quorvane::convert::Main(argc, argv);
  quorvane::convert::HoldOwnConsole();
  return status;
}
