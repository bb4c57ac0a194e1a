#include "convert/explorer.hpp"

#include <algorithm>

#include "convert/console.hpp"

namespace quorvane::convert {

bool EachBesideItself(std::size_t arguments, bool from_explorer, bool from_pattern) {
  return arguments == 1 || ((from_explorer || from_pattern) && arguments > 1);
}

bool AsksForHelp(std::span<char* const> arguments, bool from_explorer) {
  if (arguments.empty()) return from_explorer;
  return std::any_of(arguments.begin(), arguments.end(),
                     [](const char* argument) { return IsHelpSwitch(argument); });
}

}  // namespace quorvane::convert
