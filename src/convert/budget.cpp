#include "convert/budget.hpp"

#include <algorithm>
#include <vector>

#include "convert/process.hpp"
#include "files/disk.hpp"
#include "import/peek.hpp"

namespace quorvane::convert {

std::uint64_t ImageJobCost(const std::string& path) {
  std::vector<std::uint8_t> head;
  const std::uint64_t size = ReadFileHead(path, kImageHeadSize, head);
  if (head.empty()) return 0;
  const ImageHeader header = PeekImageHeader(head);
  // A header cut off by the end of the file fails the decode before any pixels.
  if (header.incomplete && head.size() == size) return size;
  return size + DecodeCost(header);
}

std::uint64_t TapeJobCost(const std::string& path, std::uint64_t max_size) {
  std::vector<std::uint8_t> head;
  return std::min(ReadFileHead(path, 1, head), max_size);
}

std::uint64_t BatchMemoryBudget() {
  std::uint64_t budget = kBatchMemoryBudget;
  if (const std::optional<std::uint64_t> limit = ProcessMemoryLimit())
    budget = std::min<std::uint64_t>(budget, *limit / 4);
  return std::max<std::uint64_t>(budget, 1);  // 0 would reserve nothing
}

std::uint64_t MemoryBudget::Reserve(std::uint64_t bytes) {
  bytes = std::min(bytes, total_);
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  changed_.wait(lock, [&] { return serving_ == ticket && free_ >= bytes; });
  free_ -= bytes;
  ++serving_;
  changed_.notify_all();  // the next in line may fit too
  return bytes;
}

std::uint64_t MemoryBudget::Waiting() {
  std::lock_guard lock(mutex_);
  return next_ticket_ - serving_;
}

void MemoryBudget::Release(std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    free_ += bytes;
  }
  changed_.notify_all();
}

}  // namespace quorvane::convert
