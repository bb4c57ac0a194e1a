/*
 * Runs a shell command through a pipe, gathering its output and exit status.
 */
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "test_support.hpp"

namespace quorvane::testing {

CommandResult Run(const std::string& command) {
  CommandResult result;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> chunk;
  std::size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
    result.output.append(chunk.data(), n);
  const int status = ::pclose(pipe);
  // A command killed by a signal has no exit status, so the result keeps -1.
  if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

}  // namespace quorvane::testing
