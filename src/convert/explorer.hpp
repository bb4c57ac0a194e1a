#pragma once

#include <cstddef>
#include <span>

#include "files/save.hpp"

// How the converter reads a command line that Explorer, or a person used to
// it, gives: a photo dropped on the program, several, or none.
namespace quorvane::convert {

// What an input converted beside itself becomes: a picture the editor opens.
inline constexpr SaveFormat kBesideFormat = SaveFormat::K53c;

// Whether the arguments left after the options, given without --to, are
// inputs each converted beside itself rather than INPUT and OUTPUT: one alone
// ("quorvane-convert photo.jpg", or a photo dropped on the program), or any
// number dropped on it in Explorer or matched by a wildcard the program
// expanded, where a second file is never an output to write over.
bool EachBesideItself(std::size_t arguments, bool from_explorer, bool from_pattern);

// Whether the command line asks for the help the platform's own way ("/?" on
// Windows), or is empty on a console Explorer opened for a double-click.
bool AsksForHelp(std::span<char* const> arguments, bool from_explorer);

}  // namespace quorvane::convert
