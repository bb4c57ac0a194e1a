// The web page's converter: the functions its worker calls. Each file goes
// through the same Converter as quorvane-convert, by way of Emscripten's
// in-memory file system, so the page writes the very bytes the program does.

#include <emscripten/emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert.hpp"
#include "convert/import_choices.hpp"
#include "convert/options.hpp"
#include "convert/output_name.hpp"
#include "files/disk.hpp"
#include "files/image_export.hpp"
#include "files/save.hpp"
#include "model/palette.hpp"
#include "text/json.hpp"

namespace quorvane::convert {
namespace {

struct Last {
  std::string info, messages, name, option;
  std::vector<std::uint8_t> output;
  // The picture in each view as a PNG of one pixel per Spectrum pixel (the
  // views draw each as 2 x 2): the page keeps one small encoded image per
  // result, and the browser decodes it, twice the size, when it is shown.
  std::vector<std::uint8_t> previews[2];
} last;

// The lines of `text`, empty ones left out.
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    if (end > 0) each(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

}  // namespace
}  // namespace quorvane::convert

using namespace quorvane;
using namespace quorvane::convert;

extern "C" {

// What this build reads and writes, the options' choices, ranges and
// defaults, as JSON: the page builds its form from it.
EMSCRIPTEN_KEEPALIVE const char* quorvane_convert_info() {
  std::string inputs;
  for (const std::string_view extension : kSaveExtensions)
    if (const std::optional<InputKind> kind = InputKindOfExtension(extension);
        kind && kind != InputKind::Image)
      inputs += (inputs.empty() ? "" : ",") + JsonString(extension);
  for (const std::string_view extension : ImageExtensions()) inputs += "," + JsonString(extension);
  std::string outputs;
  for (const std::string_view extension : kSaveExtensions)
    outputs += (outputs.empty() ? "" : ",") + JsonString(extension);
  last.info = "{\"inputs\":[" + inputs + "],\"outputs\":[" + outputs + "]" +
              ",\"heif\":" + (ReadsHeif() ? "true" : "false") +
              ",\"options\":" + PageOptionsJson() +
              ",\"preview\":{\"width\":" + std::to_string(kImageWidth) +
              ",\"height\":" + std::to_string(kImageHeight) + "}}";
  return last.info.c_str();
}

// Converts the file `name` (its extension says what it is) of `size` bytes.
// `options` holds "name=value" lines, the command line's options without
// their dashes, --to among them; `taken` the download names already given,
// one a line, which the output's name is kept apart from. Returns 1 when
// converted; the messages, the output, its name and the picture's two views
// are kept until the next call, and so is the option a bad value came in.
EMSCRIPTEN_KEEPALIVE int quorvane_convert(const char* name, const std::uint8_t* bytes,
                                          std::size_t size, const char* options,
                                          const char* taken) {
  last.messages.clear();
  last.output.clear();
  last.name.clear();
  last.option.clear();
  auto fail = [](const std::string& reason) {
    last.messages += std::string(kProgram) + ": " + reason + "\n";
    return 0;
  };
  // The options first, as the command line reads them before the files.
  Request request;
  std::optional<std::string> error;
  ForEachLine(options, [&](std::string_view line) {
    const std::size_t equals = std::min(line.find('='), line.size());
    const std::string_view key = line.substr(0, equals);
    if (!error &&
        (error = SetPageOption(key, line.substr(std::min(equals + 1, line.size())), request)))
      last.option = key;
  });
  if (error) return fail(*error);
  const std::string input(name);
  const std::optional<InputKind> kind = InputKindOfExtension(ExtensionOfPath(input));
  if (!kind || input.find('/') != std::string::npos)
    return fail("unknown input format: " + ShownName(input));
  const SaveFormat format = request.to.value_or(kBesideFormat);
  Settings& settings = request.settings;
  settings.import.match = MatchForOutput(settings.import.match, format, settings.view);

  std::set<std::string> given;
  ForEachLine(taken, [&](std::string_view line) { given.emplace(line); });
  last.name = UniqueAmong(BatchOutput(input, nullptr, format), given);

  // The input under its own name, so that messages name it as the page does.
  ::mkdir("/in", 0700);
  ::mkdir("/out", 0700);
  if (::chdir("/in") != 0) return fail("no working folder");
  const std::string output = "/out/converted." + std::string(ExtensionOf(format));
  if (!WriteFileReplacing(input, {bytes, size})) return fail(ShownName(input) + ": cannot store");
  const Job job{input, output, *kind, format};
  Converter converter(settings);
  const bool ok = converter.Run(job, last.messages) &&
                  ReadWholeFile(output, std::size_t(1) << 30, last.output) == 0;
  last.previews[0].clear();
  last.previews[1].clear();
  if (ok) {
    RgbImage image;
    std::vector<std::uint8_t> half(std::size_t(kImageWidth / 2) * (kImageHeight / 2) * 3);
    for (const View view : {View::Flat53c, View::Zx}) {
      RenderImagePass(converter.picture(), view, image);
      std::uint8_t* to = half.data();
      for (int y = 0; y < kImageHeight; y += 2)
        for (int x = 0; x < kImageWidth; x += 2, to += 3)
          std::memcpy(to, &image.pixels[(std::size_t(y) * kImageWidth + x) * 3], 3);
      EncodePngRgb(half.data(), kImageWidth / 2, kImageHeight / 2,
                   last.previews[view == View::Zx ? 1 : 0]);
    }
  }
  ::unlink(input.c_str());
  ::unlink(output.c_str());
  return ok ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* quorvane_convert_messages() { return last.messages.c_str(); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* quorvane_convert_output() { return last.output.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t quorvane_convert_output_size() { return last.output.size(); }
// The output's download name, kept apart from the names given before.
EMSCRIPTEN_KEEPALIVE const char* quorvane_convert_output_name() { return last.name.c_str(); }
// The option whose value was refused; empty when none was.
EMSCRIPTEN_KEEPALIVE const char* quorvane_convert_refused_option() { return last.option.c_str(); }
// The converted picture as a PNG of the "53c" view (0) or the "ZX" view (1);
// empty when it could not be encoded.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* quorvane_convert_preview(int zx) {
  return last.previews[zx ? 1 : 0].data();
}
EMSCRIPTEN_KEEPALIVE std::size_t quorvane_convert_preview_size(int zx) {
  return last.previews[zx ? 1 : 0].size();
}
}
