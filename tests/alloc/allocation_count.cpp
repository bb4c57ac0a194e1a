#include "allocation_count.hpp"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <new>

// Replaces the global operator new and interposes the C allocator for the
// whole program (shared libraries included), counting each call and handing
// it to glibc's own allocator, so that free() and delete still match. In a
// file of its own so that no caller sees a new beside its delete.

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {
constinit std::atomic<long> new_calls{0};
constinit std::atomic<long> malloc_calls{0};
constinit std::atomic<long> largest{0};
constinit std::atomic<long> live_bytes{0};
constinit std::atomic<long> peak_live_bytes{0};

void Grow(long bytes) {
  const long now = live_bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  long seen = peak_live_bytes.load(std::memory_order_relaxed);
  while (now > seen && !peak_live_bytes.compare_exchange_weak(seen, now)) {
  }
}

void* Note(std::atomic<long>& calls, std::size_t size, void* p) {
  calls.fetch_add(1, std::memory_order_relaxed);
  long seen = largest.load(std::memory_order_relaxed);
  while (long(size) > seen && !largest.compare_exchange_weak(seen, long(size))) {
  }
  if (p != nullptr) Grow(long(malloc_usable_size(p)));
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  live_bytes.fetch_sub(long(malloc_usable_size(p)), std::memory_order_relaxed);
  __libc_free(p);
}

void* Aligned(std::size_t alignment, std::size_t size) {
  return alignment > alignof(std::max_align_t) ? __libc_memalign(alignment, size)
                                               : __libc_malloc(size);
}

void* CountedNew(std::size_t size, std::size_t alignment) {
  if (size == 0) size = 1;
  void* p = Note(new_calls, size, Aligned(alignment, size));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

extern "C" {
void* malloc(std::size_t size) { return Note(malloc_calls, size, __libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) {
  return Note(malloc_calls, count * size, __libc_calloc(count, size));
}
void* realloc(void* p, std::size_t size) {
  const long old_size = p != nullptr ? long(malloc_usable_size(p)) : 0;
  void* moved = __libc_realloc(p, size);
  if (moved == nullptr && size != 0) return nullptr;  // p is still allocated
  live_bytes.fetch_sub(old_size, std::memory_order_relaxed);
  return Note(malloc_calls, size, moved);
}
void free(void* p) { Release(p); }
void* memalign(std::size_t alignment, std::size_t size) {
  return Note(malloc_calls, size, __libc_memalign(alignment, size));
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return Note(malloc_calls, size, __libc_memalign(alignment, size));
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* p = Note(malloc_calls, size, __libc_memalign(alignment, size));
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}

void* operator new(std::size_t size) { return CountedNew(size, 0); }
void* operator new[](std::size_t size) { return CountedNew(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
  return CountedNew(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return CountedNew(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept try {
  return CountedNew(size, 0);
} catch (...) {
  return nullptr;
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept try {
  return CountedNew(size, 0);
} catch (...) {
  return nullptr;
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }

namespace quorvane::alloc_test {

AllocationCount Allocations() {
  return {new_calls.load(std::memory_order_relaxed), malloc_calls.load(std::memory_order_relaxed),
          largest.load(std::memory_order_relaxed)};
}

void ResetLargest() { largest.store(0, std::memory_order_relaxed); }

long LiveBytes() { return live_bytes.load(std::memory_order_relaxed); }

void ResetPeak() { peak_live_bytes.store(LiveBytes(), std::memory_order_relaxed); }

long PeakLiveBytes() { return peak_live_bytes.load(std::memory_order_relaxed); }

}  // namespace quorvane::alloc_test
