#include <windows.h>

#include <cstdio>

#include "convert/console.hpp"

namespace quorvane::convert {

void HoldOwnConsole() {
  // cmd, PowerShell or a parent program share the console: one process on
  // it means Windows made it for this one and closes it when it exits.
  DWORD processes[2];
  if (::GetConsoleProcessList(processes, 2) != 1) return;
  DWORD mode = 0;
  if (!::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) ||
      !::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode))
    return;
  std::fflush(stdout);
  std::fputs("Press Enter to close this window.\n", stderr);
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
}

}  // namespace quorvane::convert
