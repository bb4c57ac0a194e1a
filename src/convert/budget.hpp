#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

namespace quorvane::convert {

// The bytes converting the image at `path` holds at once, the file itself
// and its decode, from the file's size and its first bytes. 0 for what is not
// a regular file (the read will say why).
std::uint64_t ImageJobCost(const std::string& path);

// The bytes a tape's job holds: its file, read whole, up to `max_size`.
std::uint64_t TapeJobCost(const std::string& path, std::uint64_t max_size);

// Bytes shared by a batch's threads. Reservations are granted in the order
// asked, so a large one is not starved by a stream of small ones; one larger
// than the whole budget waits until it can run alone.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t total) : total_(total), free_(total) {}
  // Returns what was reserved, to be released.
  std::uint64_t Reserve(std::uint64_t bytes);
  void Release(std::uint64_t bytes);
  // Reservations asked for and not yet granted.
  std::uint64_t Waiting();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::uint64_t total_;
  std::uint64_t free_;
  std::uint64_t next_ticket_ = 0, serving_ = 0;
};

// Holds a reservation for its lifetime; with no budget, nothing.
class Reservation {
 public:
  Reservation(MemoryBudget* budget, std::uint64_t bytes)
      : budget_(budget), bytes_(budget ? budget->Reserve(bytes) : 0) {}
  ~Reservation() {
    if (budget_) budget_->Release(bytes_);
  }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

 private:
  MemoryBudget* budget_;
  std::uint64_t bytes_;
};

// Decoded bytes a batch holds at once, whatever its thread count: the figure
// that keeps a many-core batch of large photos within a small machine's RAM.
inline constexpr std::uint64_t kBatchMemoryBudget = std::uint64_t(512) << 20;

// kBatchMemoryBudget, or less under an address-space or data limit (ulimit -v,
// -d): a quarter of it, the rest left to the threads' stacks and the code.
std::uint64_t BatchMemoryBudget();

}  // namespace quorvane::convert
