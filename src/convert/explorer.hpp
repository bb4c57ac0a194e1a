#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/save.hpp"

// How the converter reads a command line that Explorer, or a person used to
// it, gives: a photo dropped on the program, several, none, or a pattern.
namespace quorvane::convert {

// What an input converted beside itself becomes: a picture the editor opens.
inline constexpr SaveFormat kBesideFormat = SaveFormat::K53c;

// Whether `name` (no folder) matches `pattern` as a shell matches a file
// name: '*' any run of characters, '?' any one, the rest as they are.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// The names in the argument's folder that the '*' or '?' of its file name
// match, the folder as typed, in name order, "." and ".." left out; the
// argument alone when it is no pattern or matches nothing, as a shell leaves
// it. Names compare as the file system tells them apart (any letter case on
// Windows).
std::vector<std::string> ExpandPattern(const std::string& argument);

// The arguments left after the options, as the program takes them.
struct Arguments {
  std::vector<std::string> names;  // each pattern's matches in its place
  // Without --to: every name an input converted beside itself, never one an
  // output to write over; otherwise the names are INPUT and OUTPUT.
  bool each_beside_itself = false;
  std::optional<std::string> error;  // a usage error
};
// `expand`: the shell left the patterns to the program (Windows). With --to
// every name is an input. Without it one argument alone, or any number dropped
// on the program in Explorer, each convert beside themselves; two are INPUT
// and OUTPUT, and a pattern among them must then match one file.
Arguments ReadArguments(const std::vector<std::string>& typed, bool expand, bool from_explorer,
                        bool to);

// Whether the command line asks for the help the platform's own way ("/?" on
// Windows).
bool AsksForHelp(std::span<char* const> arguments);

}  // namespace quorvane::convert
