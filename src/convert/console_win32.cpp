#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "convert/console.hpp"
#include "files/formats.hpp"
#include "files/win32_text.hpp"

// The arguments as typed: the program expands a pattern itself, knowing
// which argument it was, rather than the C runtime into names no one can tell
// from typed ones.
extern "C" {
int _dowildcard = 0;
}

namespace quorvane::convert {

namespace {

// The console's handle behind stdout or stderr; null when it is a file or a pipe.
HANDLE ConsoleOf(std::FILE* stream) {
  const HANDLE handle = ::GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode))
    return nullptr;
  return handle;
}

}  // namespace

bool StartedFromExplorer() {
  // cmd, PowerShell or a parent program share the console: one process on
  // it means Windows made it for this one and closes it when it exits. A
  // program that reads the input or the messages itself started this one.
  DWORD processes[2];
  DWORD mode = 0;
  return ::GetConsoleProcessList(processes, 2) == 1 &&
         ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) &&
         ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode);
}

bool ShellExpandsPatterns() { return false; }

void HoldOwnConsole() {
  if (!StartedFromExplorer()) return;
  std::fflush(stdout);
  WriteText(stderr, "Press Enter to close this window.\n");
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
}

void WriteText(std::FILE* stream, std::string_view text) {
  const HANDLE console = ConsoleOf(stream);
  if (console == nullptr) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  if (text.empty()) return;
  const std::wstring wide = Utf16(text);
  // What stdio still holds goes first, to keep the order.
  std::fflush(stream);
  const wchar_t* next = wide.data();
  DWORD left = static_cast<DWORD>(wide.size());
  while (left > 0) {
    DWORD written = 0;
    if (!::WriteConsoleW(console, next, left, &written, nullptr) || written == 0) return;
    next += written;
    left -= written;
  }
}

bool IsHelpSwitch(std::string_view argument) {
  // Switches are told apart from names by their slash, in any letter case.
  return argument == "/?" || argument == "-?" || EqualsIgnoringAsciiCase(argument, "/h") ||
         EqualsIgnoringAsciiCase(argument, "/help");
}

std::string_view HelpSwitch() { return "/?"; }

}  // namespace quorvane::convert
