#pragma once

#include <cstdio>
#include <string_view>

namespace quorvane::convert {

// Before the program ends: on a console window that is this process's alone
// (started from Explorer, or a file dropped on the program), waits for Enter
// so its messages can be read. Elsewhere, and when stdin or stderr is
// redirected, returns at once.
void HoldOwnConsole();

// Whether this process has a console window of its own, as Explorer gives a
// program double-clicked or with files dropped on it, with its input and
// messages on it. Never on a terminal, nor when they are redirected.
bool StartedFromExplorer();

// Whether the shell expands the wildcards of a command line (POSIX), or
// hands them to the program as typed (cmd and PowerShell).
bool ShellExpandsPatterns();

// Writes UTF-8 `text` to stdout or stderr. On a Windows console it goes as
// UTF-16 through the console's own call, so names show right whatever the
// console's code page; into a file, a pipe or a terminal as the bytes.
void WriteText(std::FILE* stream, std::string_view text);

// Whether an argument asks for the help the platform's way besides --help:
// "/?", "-?", "/h" and "/help" on Windows; nothing more elsewhere, where
// "/?" can name a file.
bool IsHelpSwitch(std::string_view argument);

// The switch a usage error's hint names: "/?" on Windows, "--help" elsewhere.
std::string_view HelpSwitch();

}  // namespace quorvane::convert
