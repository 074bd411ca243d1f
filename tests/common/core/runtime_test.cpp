/*
 * Checks run_bounded, which runs a count of indexed jobs with at most a given number at once. Also
 * checks Runtime, whose spawn_blocking returns a future of the job's result or error. The tests
 * count each job's runs and measure the peak of jobs running together. They also check how the
 * concurrency limit is clamped, how a failing job is handled, that queued jobs run before
 * destruction completes, and how the current runtime is registered.
 */
#include "common/core/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zelvo {
namespace {

// Runs `count` short jobs and reports the most that ran at the same time.
std::size_t peak_parallel_jobs(std::size_t count, std::uint64_t concurrency) {
  std::atomic<std::size_t> running{0};
  std::atomic<std::size_t> peak{0};
  run_bounded(count, concurrency, [&](std::size_t) {
    const std::size_t now = ++running;
    std::size_t seen = peak.load();
    // Raises peak to now unless another job already recorded a higher value; a failed exchange
    // reloads seen with the current peak and tries again.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    // The sleep keeps jobs overlapping, so the peak reflects the limit rather than how quickly
    // each job finishes.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    --running;
  });
  return peak.load();
}

TEST(RunBounded, RunsEveryJobOnce) {
  std::vector<std::atomic<int>> runs(100);
  run_bounded(runs.size(), 7, [&](std::size_t index) { ++runs[index]; });
  for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
}

TEST(RunBounded, NeverRunsMoreThanTheLimit) {
  EXPECT_LE(peak_parallel_jobs(40, 3), 3u);
  // With 40 jobs and a limit of 3, a peak of at least 2 shows jobs really ran side by side.
  EXPECT_GE(peak_parallel_jobs(40, 3), 2u);  // and does run jobs side by side
}

TEST(RunBounded, ZeroConcurrencyRunsOneAtATime) { EXPECT_EQ(peak_parallel_jobs(10, 0), 1u); }

TEST(RunBounded, HugeConcurrencyIsClampedAndStillFinishes) {
  std::atomic<int> done{0};
  run_bounded(20, UINT64_MAX, [&](std::size_t) { ++done; });
  EXPECT_EQ(done.load(), 20);
  // effective_concurrency maps 0 to 1, keeps ordinary values such as 6, and caps anything larger
  // at kMaxParallelJobs.
  EXPECT_EQ(effective_concurrency(UINT64_MAX), kMaxParallelJobs);
  EXPECT_EQ(effective_concurrency(0), 1u);
  EXPECT_EQ(effective_concurrency(6), 6u);
}

TEST(RunBounded, NoJobsReturnsAtOnce) {
  run_bounded(0, 4, [](std::size_t) { FAIL() << "no job expected"; });
}

TEST(RunBounded, FailureLetsTheOthersFinishThenRethrowsTheFirst) {
  std::atomic<int> done{0};
  try {
    run_bounded(10, 2, [&](std::size_t index) {
      if (index == 3) throw std::runtime_error("job 3");
      if (index == 6) throw std::runtime_error("job 6");
      ++done;
    });
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "job 3");
  }
  // Jobs 3 and 6 throw, yet the other eight complete: a failure does not cancel the rest, and job
  // 3's error is the one rethrown.
  EXPECT_EQ(done.load(), 8);
}

TEST(Runtime, BlockingJobsGiveTheirResults) {
  Runtime runtime(2);
  EXPECT_EQ(runtime.blocking_threads(), 2u);
  auto answer = runtime.spawn_blocking([] { return 42; });
  auto failure = runtime.spawn_blocking([]() -> int { throw std::runtime_error("broken"); });
  EXPECT_EQ(answer.get(), 42);
  EXPECT_THROW(failure.get(), std::runtime_error);
}

TEST(Runtime, ShutdownRunsQueuedJobs) {
  std::atomic<int> done{0};
  {
    // Leaving the block destroys this one-thread runtime, and the test expects all twenty queued
    // jobs to have run by then.
    Runtime runtime(1);
    for (int i = 0; i < 20; ++i) {
      runtime.spawn_blocking([&done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++done;
      });
    }
  }
  EXPECT_EQ(done.load(), 20);
}

TEST(Runtime, FirstRuntimeIsCurrentWhileItLives) {
  // Runtime::current throws logic_error while no runtime is alive; the runtime made in the block
  // is current only until it is destroyed.
  EXPECT_THROW(Runtime::current(), std::logic_error);
  {
    Runtime runtime(1);
    EXPECT_EQ(&Runtime::current(), &runtime);
    EXPECT_EQ(Runtime::current().spawn_blocking([] { return 5; }).get(), 5);
  }
  EXPECT_THROW(Runtime::current(), std::logic_error);
}

}  // namespace
}  // namespace zelvo
