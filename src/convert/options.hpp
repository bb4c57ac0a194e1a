#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert.hpp"
#include "convert/explorer.hpp"
#include "convert/import_choices.hpp"
#include "files/save.hpp"

// The converter's options, one table for the command line's parser and help
// and for the page's form and its messages.
namespace quorvane::convert {

// What the options ask for; the command line and the page fill the same one.
struct Request {
  Request() { settings.import.match = kDefaultMatch; }
  Settings settings;
  std::optional<SaveFormat> to;
  std::optional<std::string> out_dir, preview;
  std::optional<int> thumbnail_size;
  std::optional<unsigned> jobs;
  bool help = false, version = false;  // either ends the parse
};

enum class OptionKind {
  Choice,  // one of `choices`
  Number,  // within `range`, `whole` or not
  Text,    // a list or a rectangle the setter reads
  Name,    // a file or a folder
  Flag,    // takes no value
};

struct ConverterOption;
// Sets `value` into the request; the usage message (without the program's
// name) when the option does not take it.
using OptionSetter = std::optional<std::string> (*)(const ConverterOption& option,
                                                    std::string_view value, Request& request);

struct ConverterOption {
  std::string_view name;  // --name
  char letter = 0;        // -letter too, when not 0
  OptionKind kind = OptionKind::Text;
  std::string_view value_name;  // in the help; empty: the choices joined by '|'
  std::span<const std::string_view> choices;
  NumberRange range{};
  bool whole = false;
  std::string_view default_value;  // as typed; empty where the option has none
  std::string_view label;          // the page's field; empty: not on the page
  std::string_view placeholder;    // what the page's empty text field means
  std::string_view help;           // its lines, each at the help's second column (no line past 79)
  OptionSetter set = nullptr;
};

// Every option, in the help's order, which is also the page's.
std::span<const ConverterOption> ConverterOptions();
const ConverterOption* FindOption(std::string_view name);

// The usage lines and the whole help, as --help prints them; without HEIF's
// extensions when the build does not read them.
std::string UsageText();
std::string HelpText(bool reads_heif);
// The help on a double-click in Windows Explorer: what to drop on the
// program and where its pictures go, the usage, and where the rest is.
std::string ShortHelpText();

struct CommandLine {
  Request request;
  std::vector<std::string> arguments;  // those left after the options, in order
  std::optional<std::string> error;    // a usage error: the parse stopped there
};
// Parses argv as getopt_long does, options and arguments in any order.
CommandLine ParseCommandLine(int argc, char** argv);

// "unknown output format 'NAME'", for --to and for an OUTPUT's extension.
std::string UnknownOutputFormat(std::string_view shown);

// One option the page's form sets, by its name; a usage message when the
// page offers no such option or the value is not one it takes.
std::optional<std::string> SetPageOption(std::string_view name, std::string_view value,
                                         Request& request);

// The page's options as a JSON array, in order, each with its name, label,
// kind, default and its choices, range or placeholder: the page's form is
// built from it.
std::string PageOptionsJson();

}  // namespace quorvane::convert
