#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"

namespace quorvane::testing {

using quorvane::test_support::TempDir;

inline std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

struct CommandResult {
  int status = -1;     // exit status, -1 when the command did not run or end normally
  std::string output;  // stdout and stderr together
};

// Runs a shell command (run_command_posix.cpp); under Wine the Linux tools
// used as oracles are out of reach, and nothing runs (run_command_win32.cpp).
CommandResult Run(const std::string& command);

// The lines of a tool's output, trimmed of surrounding blanks; std::regex is
// avoided as it trips GCC's -Wmaybe-uninitialized under the sanitizers.
inline std::vector<std::string> TrimmedLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find_first_not_of(" \t");
    const std::size_t last = line.find_last_not_of(" \t\r");
    lines.push_back(first == std::string::npos ? "" : line.substr(first, last - first + 1));
  }
  return lines;
}

}  // namespace quorvane::testing
