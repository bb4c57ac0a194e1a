#pragma once

namespace quorvane::alloc_test {

// Heap allocations made so far by this test program, counted at the two
// doors: C++ operator new (every form) and the C allocator, which Qt's
// containers and strings use directly.
struct AllocationCount {
  long operator_new = 0;
  long malloc = 0;
  long largest = 0;  // bytes of the largest single allocation
  long Total() const { return operator_new + malloc; }
};

AllocationCount Allocations();
// Starts a new reading of `largest`.
void ResetLargest();
// Bytes allocated and not yet freed, by any thread.
long LiveBytes();
// The most LiveBytes() has been since the last ResetPeak().
void ResetPeak();
long PeakLiveBytes();

// Allocations made while `work` runs.
template <typename Work>
AllocationCount AllocationsDuring(Work&& work) {
  ResetLargest();
  const AllocationCount before = Allocations();
  work();
  const AllocationCount after = Allocations();
  return {after.operator_new - before.operator_new, after.malloc - before.malloc, after.largest};
}

}  // namespace quorvane::alloc_test
