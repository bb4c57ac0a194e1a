#include "allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

// Replaces the global allocation functions of the test program. Kept in a file
// of its own so the compiler never sees a new and its free side by side.
namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quorvane {

long AllocationCount() { return allocations.load(); }

}  // namespace quorvane
