// The shared byte budget: takes wait while the budget is spent, are served in
// arrival order, and a request larger than the budget runs alone.

#include "common/core/byte_budget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zelvo {
namespace {

// Blocks a thread until the test lets it go.
class Gate {
 public:
  void open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Waits until `condition` holds, checking after each yield.
template <class Condition>
void wait_until(Condition condition) {
  while (!condition()) std::this_thread::yield();
}

TEST(ByteBudget, TakesAreBoundedByTheCapacityAndGivenBack) {
  ByteBudget budget(100);
  {
    const ByteBudget::Lease a = budget.take(60);
    const ByteBudget::Lease b = budget.take(40);
    EXPECT_EQ(budget.in_use(), 100u);
  }
  EXPECT_EQ(budget.in_use(), 0u);
  // More than the whole budget takes the whole budget, and is never refused.
  {
    const ByteBudget::Lease big = budget.take(1000);
    EXPECT_EQ(big.bytes(), 100u);
  }
  EXPECT_EQ(budget.in_use(), 0u);
  EXPECT_EQ(ByteBudget(0).take(5).bytes(), 1u);
}

TEST(ByteBudget, ConcurrentTakesNeverExceedTheCapacity) {
  ByteBudget budget(64);
  std::atomic<std::size_t> peak{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const ByteBudget::Lease lease =
            budget.take(static_cast<std::size_t>(8 + (t * 13 + i) % 90));
        const std::size_t used = budget.in_use();
        std::size_t seen = peak.load();
        while (used > seen && !peak.compare_exchange_weak(seen, used)) {
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(peak.load(), 64u);
  EXPECT_EQ(budget.in_use(), 0u);
}

// A large request waiting for the budget is not overtaken by small ones that
// would fit: it is served first, once the budget is free.
TEST(ByteBudget, WaitersAreServedInArrivalOrder) {
  ByteBudget budget(100);
  std::vector<int> served;
  std::mutex served_mutex;
  std::optional<ByteBudget::Lease> held(budget.take(50));
  Gate release_large;
  std::thread large([&] {
    const ByteBudget::Lease lease = budget.take(100);
    {
      const std::lock_guard lock(served_mutex);
      served.push_back(1);
    }
    release_large.wait();
  });
  // Once the large take is in line, a small one queues behind it.
  wait_until([&] { return budget.waiting() == 1; });
  std::thread small([&] {
    const ByteBudget::Lease lease = budget.take(10);
    const std::lock_guard lock(served_mutex);
    served.push_back(2);
  });
  wait_until([&] { return budget.waiting() == 2; });
  {
    const std::lock_guard lock(served_mutex);
    EXPECT_TRUE(served.empty()) << "the small take fits, but must wait its turn";
  }
  held.reset();
  wait_until([&] {
    const std::lock_guard lock(served_mutex);
    return !served.empty();
  });
  release_large.open();
  large.join();
  small.join();
  EXPECT_EQ(served, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace zelvo
