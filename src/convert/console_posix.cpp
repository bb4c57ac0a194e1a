#include "convert/console.hpp"

namespace quorvane::convert {

// A terminal outlives the program: nothing to hold.
void HoldOwnConsole() {}

bool StartedFromExplorer() { return false; }

bool ArgumentsFromPattern() { return false; }

void WriteText(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

bool IsHelpSwitch(std::string_view) { return false; }

}  // namespace quorvane::convert
