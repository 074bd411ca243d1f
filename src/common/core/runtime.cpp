/*
 * Provides two thread schemes. run_bounded starts up to a clamped number of short-lived jthreads
 * that pull job indices from a shared atomic counter. Runtime keeps a fixed pool that drains a
 * mutex-guarded queue, woken through a condition variable. Failures in run_bounded are stored per
 * index and rethrown only after every worker has joined. The first Runtime constructed registers
 * itself as current until its destructor clears it.
 */
#include "common/core/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <system_error>

namespace zelvo {
namespace {

std::atomic<Runtime*> current_runtime{nullptr};

}  // namespace

std::size_t effective_concurrency(std::uint64_t requested) {
  // For example 0 gives 1, and 1000 gives 512.
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(requested, 1, static_cast<std::uint64_t>(kMaxParallelJobs)));
}

void run_bounded(std::size_t count, std::uint64_t concurrency,
                 const std::function<void(std::size_t index)>& job) {
  if (count == 0) return;
  std::vector<std::exception_ptr> failures(count);
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    // Each worker claims the next unclaimed index until all are taken, so jobs start in index
    // order and none runs twice.
    for (std::size_t index = next++; index < count; index = next++) {
      try {
        job(index);
      } catch (...) {
        failures[index] = std::current_exception();
      }
    }
  };
  {
    // No more threads than jobs: 3 jobs at concurrency 8 start 3 workers.
    const std::size_t wanted = std::min(effective_concurrency(concurrency), count);
    std::vector<std::jthread> workers;
    workers.reserve(wanted);
    for (std::size_t i = 0; i < wanted; ++i) {
      try {
        workers.emplace_back(worker);
      } catch (const std::system_error&) {
        // Out of threads: the workers already running take the remaining jobs.
        if (workers.empty()) throw;
        break;
      }
    }
  }  // joins every worker
  for (const auto& failure : failures) {
    // Scans in index order, so the lowest-numbered failure is the one rethrown.
    if (failure) std::rethrow_exception(failure);
  }
}

Runtime::Runtime(std::size_t blocking_threads) {
  if (blocking_threads == 0) {
    blocking_threads = std::max<std::size_t>(2, std::thread::hardware_concurrency());
  }
  threads_.reserve(blocking_threads);
  for (std::size_t i = 0; i < blocking_threads; ++i) {
    threads_.emplace_back([this](std::stop_token stop) { work(stop); });
  }
  Runtime* none = nullptr;
  // Succeeds only while no runtime is current, so a later Runtime stays unregistered.
  current_runtime.compare_exchange_strong(none, this);
}

Runtime::~Runtime() {
  Runtime* self = this;
  current_runtime.compare_exchange_strong(self, nullptr);
  for (auto& thread : threads_) thread.request_stop();
  threads_.clear();  // joins after the queue has drained
}

Runtime& Runtime::current() {
  Runtime* runtime = current_runtime.load();
  if (runtime == nullptr) throw std::logic_error("no runtime is running");
  return *runtime;
}

void Runtime::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void Runtime::work(std::stop_token stop) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      // Returns false only when stop is requested and nothing is left to run.
      if (!wake_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

}  // namespace zelvo
