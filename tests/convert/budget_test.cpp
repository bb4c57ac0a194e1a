#include "convert/budget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace quorvane::convert {
namespace {

// Reservations in the order asked: one larger than the budget waits for the
// whole of it, and those asked after it wait behind it even where they fit.
TEST(MemoryBudget, LargeReservationsRunAloneAndAreNotOvertaken) {
  MemoryBudget budget(100);
  const std::uint64_t held = budget.Reserve(60);
  std::atomic<int> step{0}, large_at{-1}, small_at{-1};
  const auto wait_for = [](auto done) {
    for (int i = 0; i < 5000 && !done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  std::jthread large([&] {
    const std::uint64_t got = budget.Reserve(1000);
    large_at = step++;
    EXPECT_EQ(got, 100u);
    budget.Release(got);
  });
  wait_for([&] { return budget.Waiting() == 1 || large_at != -1; });
  EXPECT_EQ(large_at, -1) << "the large one ran beside 60 held bytes";
  std::jthread small([&] {
    const std::uint64_t got = budget.Reserve(10);
    small_at = step++;
    budget.Release(got);
  });
  wait_for([&] { return budget.Waiting() == 2 || small_at != -1; });
  EXPECT_EQ(small_at, -1) << "the small one overtook the large one waiting";
  budget.Release(held);
  large.join();
  small.join();
  EXPECT_EQ(large_at, 0);
  EXPECT_EQ(small_at, 1);
  EXPECT_EQ(budget.Reserve(100), 100u);  // everything was given back
}

}  // namespace
}  // namespace quorvane::convert
