#pragma once

namespace quorvane {

// Calls of the global operator new so far in this test program.
long AllocationCount();

}  // namespace quorvane
