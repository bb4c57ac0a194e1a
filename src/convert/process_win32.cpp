#include <windows.h>

#include <algorithm>
#include <thread>

#include "convert/process.hpp"
#include "files/disk.hpp"

namespace quorvane::convert {

namespace {

// Runs on a thread of its own. FALSE passes the event on to the default
// handler, which ends the process with STATUS_CONTROL_C_EXIT.
BOOL WINAPI EndRemovingTemporaries(DWORD) {
  RemoveSaveTemporaries();
  return FALSE;
}

}  // namespace

void RemoveTemporariesWhenEnded() { ::SetConsoleCtrlHandler(EndRemovingTemporaries, TRUE); }

unsigned DefaultThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

// The Windows heap gives large blocks back when they are freed.
void ReturnLargeBuffersWhenFreed() {}

// A job object's memory limit is not looked at: none is taken.
std::optional<std::uint64_t> ProcessMemoryLimit() { return std::nullopt; }

}  // namespace quorvane::convert
