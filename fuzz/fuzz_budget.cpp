// libFuzzer target for the converter's memory estimate: the header peek of
// an image's first bytes and the decode cost reckoned from it, against what
// the decoder then holds. Whatever the bytes, the decode (row by row into the
// cell sums, as the converter runs it) never holds more heap at once than
// the estimate, and an image the peek finds refused, or not an image, fails
// to decode. The heap is counted by the sanitizer's allocation hooks.

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "import/import.hpp"
#include "import/peek.hpp"
#include "require.hpp"

namespace {

using namespace quorvane;

using fuzz::Require;

// Bytes allocated since counting began, less those freed (a block from
// before may be freed meanwhile: the figure then reads low, never high).
std::atomic<bool> counting{false};
std::atomic<long> live{0}, peak{0};

void OnMalloc(const volatile void*, std::size_t size) {
  if (!counting.load(std::memory_order_relaxed)) return;
  const long now = live.fetch_add(long(size), std::memory_order_relaxed) + long(size);
  long seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

void OnFree(const volatile void* p) {
  if (!counting.load(std::memory_order_relaxed) || p == nullptr) return;
  live.fetch_sub(long(__sanitizer_get_allocated_size(const_cast<const void*>(p))),
                 std::memory_order_relaxed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  const std::span<const std::uint8_t> head = file.first(std::min(size, kImageHeadSize));
  const ImageHeader header = PeekImageHeader(head);
  const std::uint64_t estimate = DecodeCost(header);

  CellResampler cells(Fit::Fit, std::nullopt);
  std::string error;
  live = 0;
  peak = 0;
  counting = true;
  const bool ok = DecodeImageRows(file, cells, error);
  counting = false;
  if (std::uint64_t(peak.load()) > estimate) {
    std::fprintf(stderr, "held %ld bytes at once, estimated %llu (format %d, %llu x %llu)\n",
                 peak.load(), static_cast<unsigned long long>(estimate), int(header.format),
                 static_cast<unsigned long long>(header.width),
                 static_cast<unsigned long long>(header.height));
    Require(false, "the estimate covers what the decoder holds");
  }
  if (header.refused || header.format == ImageHeader::Format::Unknown)
    Require(!ok, "an image the peek finds refused fails to decode");
  // The converter reserves only the file for a header cut off by its end.
  if (header.incomplete && head.size() == size)
    Require(!ok, "an image whose header the whole file cuts off fails to decode");
  return 0;
}
