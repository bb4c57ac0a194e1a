#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/budget.hpp"
#include "files/save.hpp"
#include "import/import.hpp"
#include "render/render.hpp"

namespace quorvane::convert {

// What an input is read as, from its extension.
enum class InputKind { K53c, Atr, Scr, Tap, Image };
std::optional<InputKind> InputKindOfExtension(std::string_view extension);
// The image extensions this build reads, as such files are usually named.
std::span<const std::string_view> ImageExtensions();
// The most bytes read of an input of that kind (one past a fixed size).
std::size_t MaxInputSize(InputKind kind);

// The extension of a path's file name, without the dot; empty when none.
std::string_view ExtensionOfPath(std::string_view path);

struct Settings {
  ImportOptions import;
  View view = View::Flat53c;  // of .bmp and .png outputs
};

struct Job {
  std::string input, output;
  InputKind kind;
  SaveFormat format;
  // The output's name was chosen for the user (a free one beside the input):
  // once written, "INPUT -> OUTPUT" says where it went.
  bool tell_output = false;
};

// "INPUT -> OUTPUT\n", the line a job that tells its output prints once written.
std::string WrittenLine(const Job& job);

// One thread's tools, kept from job to job. With a budget, an image's
// decode waits for its share of it.
class Converter {
 public:
  explicit Converter(const Settings& settings, MemoryBudget* budget = nullptr)
      : settings_(settings), budget_(budget) {}

  // Reads, converts and saves one file. Appends the lines to show on stderr
  // (failures and warnings, each "quorvane-convert: NAME: reason") and
  // returns false on failure, running out of memory included; the output is
  // then as it was.
  bool Run(const Job& job, std::string& messages);

  // Reads job.input into `picture` as it is stored, for the thumbnail:
  // attributes as they stand (a screen's bitmap is not taken).
  bool Read(const Job& job, Picture& picture, std::string& messages);
  // Reads job.input into `picture` as Run converts it: a screen drawn in its
  // own bitmap by what it shows, and every cell on a palette row.
  bool Convert(const Job& job, Picture& picture, std::string& messages);

  // The picture the last Run read, for a preview of what it wrote.
  const Picture& picture() const { return picture_; }

 private:
  bool ReadAndSave(const Job& job, std::string& messages);

  const Settings& settings_;
  MemoryBudget* budget_;
  PictureSaver saver_;
  Picture picture_;
  std::unique_ptr<RgbImage> image_ = std::make_unique<RgbImage>();
  std::vector<std::uint8_t> input_;
  // The screen the last Read found, in input_.
  std::optional<std::span<const std::uint8_t, kScreenFileSize>> screen_;
};

inline constexpr std::string_view kProgram = "quorvane-convert";

// A file name as messages show it: as it is, or where it holds control
// characters (a newline would split one failure over two lines) in double
// quotes with C escapes.
std::string ShownName(std::string_view name);

// The reason a read or a save failed with `error` (an errno), as messages say it.
std::string ErrorReason(int error);

// "quorvane-convert: NAME: reason\n", the line of every failure and warning.
std::string MessageLine(std::string_view name, std::string_view reason);

}  // namespace quorvane::convert
