#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/save.hpp"
#include "import/import.hpp"
#include "render/render.hpp"

namespace quorvane::convert {

// What an input is read as, from its extension.
enum class InputKind { K53c, Atr, Scr, Tap, Image };
std::optional<InputKind> InputKindOfExtension(std::string_view extension);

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
};

// One thread's tools, kept from job to job.
class Converter {
 public:
  explicit Converter(const Settings& settings) : settings_(settings) {}

  // Reads, converts and saves one file. Appends the lines to show on stderr
  // (failures and warnings, each "quorvane-convert: NAME: reason") and
  // returns false on failure; the output is then as it was.
  bool Run(const Job& job, std::string& messages);

  // Reads job.input into `picture` as Run does; the thumbnail uses it too.
  bool Read(const Job& job, Picture& picture, std::string& messages);

 private:
  const Settings& settings_;
  PictureSaver saver_;
  std::unique_ptr<RgbImage> image_ = std::make_unique<RgbImage>();
  std::vector<std::uint8_t> input_;
};

inline constexpr std::string_view kProgram = "quorvane-convert";

}  // namespace quorvane::convert
