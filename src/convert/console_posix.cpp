#include "convert/console.hpp"

namespace quorvane::convert {

// A terminal outlives the program: nothing to hold.
void HoldOwnConsole() {}

bool StartedFromExplorer() { return false; }

bool ShellExpandsPatterns() { return true; }

void WriteText(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

bool IsHelpSwitch(std::string_view) { return false; }

std::string_view HelpSwitch() { return "--help"; }

}  // namespace quorvane::convert
