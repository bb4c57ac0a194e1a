#pragma once

#include <cstdint>
#include <optional>

// What the converter asks of the system it runs on: one file per platform.
namespace quorvane::convert {

// From now on, Ctrl+C, a termination request or a closed terminal or console
// mid-batch leaves no hidden temporaries; the program then ends as it would
// have: by the signal on POSIX, with the console's interrupt status on Windows.
void RemoveTemporariesWhenEnded();

// The threads a batch runs on by default: the CPUs this process may run on.
unsigned DefaultThreads();

// From now on, a large buffer freed goes back to the system at once, so that
// what a batch's threads hold stays within its memory budget rather than in
// each thread's heap after its image is done.
void ReturnLargeBuffersWhenFreed();

// The least of the process's address-space and data limits (ulimit -v, -d),
// when it has one.
std::optional<std::uint64_t> ProcessMemoryLimit();

}  // namespace quorvane::convert
