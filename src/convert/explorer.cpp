#include "convert/explorer.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "convert/console.hpp"
#include "files/identity.hpp"
#include "files/path_name.hpp"

namespace quorvane::convert {

namespace {

// The length of the UTF-8 character that starts at `text`.
std::size_t CharacterSize(std::string_view text) {
  std::size_t size = 1;
  while (size < text.size() && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) ++size;
  return size;
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  // The last '*' seen and where its run in the name ends so far: on a
  // mismatch the run grows by one character and the match goes on from there.
  std::optional<std::pair<std::size_t, std::size_t>> star;
  std::size_t p = 0, n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = {++p, n};
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += CharacterSize(name.substr(n));
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star) {
      star->second += CharacterSize(name.substr(star->second));
      p = star->first;
      n = star->second;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> ExpandPattern(const std::string& argument) {
  const std::size_t start = FileNameStart(argument);
  const std::string folder = argument.substr(0, start);
  const std::string pattern = FileNameKey(argument.substr(start));
  if (pattern.find_first_of("*?") == std::string::npos) return {argument};
  std::vector<std::pair<std::string, std::string>> found;  // key and name
  std::error_code error;
  for (std::filesystem::directory_iterator it(PathOfUtf8(folder.empty() ? "." : folder), error),
       end;
       !error && it != end; it.increment(error)) {
    const std::string name = Utf8OfPath(it->path().filename());
    std::string key = FileNameKey(name);
    if (name != "." && name != ".." && MatchesPattern(pattern, key))
      found.emplace_back(std::move(key), name);
  }
  if (found.empty()) return {argument};
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (const auto& [key, name] : found) names.push_back(folder + name);
  return names;
}

Arguments ReadArguments(const std::vector<std::string>& typed, bool expand, bool from_explorer,
                        bool to) {
  Arguments read;
  bool several = false;
  for (const std::string& argument : typed) {
    const std::vector<std::string> names =
        expand ? ExpandPattern(argument) : std::vector<std::string>{argument};
    several = several || names.size() > 1;
    read.names.insert(read.names.end(), names.begin(), names.end());
  }
  if (to) return read;
  read.each_beside_itself = typed.size() == 1 || (from_explorer && !typed.empty());
  if (!read.each_beside_itself && several)
    read.error = "a pattern matching several files needs --to";
  return read;
}

bool AsksForHelp(std::span<char* const> arguments) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [](const char* argument) { return IsHelpSwitch(argument); });
}

}  // namespace quorvane::convert
