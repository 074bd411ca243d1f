#pragma once
// The run-time of one zelvo-ti process: plain threads. A small pool runs
// blocking jobs (each gives back a std::future), and run_bounded fans a batch
// of jobs out with at most a given number running at a time.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelvo {

// The most jobs run_bounded runs at a time; larger requests are clamped to
// it. Each running job holds a thread, so this also bounds the threads a
// fan-out starts.
inline constexpr std::size_t kMaxParallelJobs = 512;

// The number of jobs run_bounded runs at a time for a requested concurrency:
// 0 counts as 1 (so a fan-out can never stall), and values above
// kMaxParallelJobs are clamped.
std::size_t effective_concurrency(std::uint64_t requested);

// Runs job(0) ... job(count - 1), at most `concurrency` at a time (see
// effective_concurrency), each on a worker thread, starting them in index
// order, and returns when every job has ended. A job that throws does not stop
// the others; once all have ended, the exception of the lowest-numbered
// failed job is rethrown.
void run_bounded(std::size_t count, std::uint64_t concurrency,
                 const std::function<void(std::size_t index)>& job);

class Runtime {
 public:
  // Starts the blocking pool with `blocking_threads` threads; 0 means one per
  // logical processor (at least 2). Throws (std::system_error) when the
  // threads cannot be started.
  explicit Runtime(std::size_t blocking_threads = 0);
  // Shuts down: jobs already queued still run, then the threads are joined.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The runtime of this process; throws std::logic_error when none exists.
  // The first Runtime built becomes current until it is destroyed.
  static Runtime& current();

  // Queues `job` on the blocking pool. The future yields its result or
  // rethrows what it threw. Jobs must not wait for other jobs of the pool.
  template <class Job>
  auto spawn_blocking(Job&& job) -> std::future<std::invoke_result_t<std::decay_t<Job>&>> {
    using Result = std::invoke_result_t<std::decay_t<Job>&>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<Job>(job));
    auto result = task->get_future();
    post([task] { (*task)(); });
    return result;
  }

  std::size_t blocking_threads() const { return threads_.size(); }

 private:
  void post(std::function<void()> job);
  void work(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::jthread> threads_;
};

}  // namespace zelvo
