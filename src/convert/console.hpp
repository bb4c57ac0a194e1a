#pragma once

namespace quorvane::convert {

// Before the program ends: on a console window that is this process's alone
// (started from Explorer, or a file dropped on the program), waits for Enter
// so its messages can be read. Elsewhere, and when stdin or stderr is
// redirected, returns at once.
void HoldOwnConsole();

}  // namespace quorvane::convert
