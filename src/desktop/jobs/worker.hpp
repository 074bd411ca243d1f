#pragma once
// Background jobs: a detached worker thread runs a job's routine once and
// sends its outcome over a fresh one-message channel, then wakes the GUI loop
// so that the outcome shows without waiting for input.
//
//   app.stats.rx = start_worker<TextOutcome>("Stats", [days] { return run_stats(days); }, wake);
//
// An exception that escapes the routine never ends the process: it is written
// as one line to standard error and the channel closes without a message,
// which the GUI thread reports as the job's "worker disconnected" text. When
// no thread can be started, the channel is closed at once and reads the same
// way.

#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "desktop/jobs/job_channel.hpp"

namespace zelvo::desktop {

// Asks the GUI loop to draw a frame soon; safe from any thread.
using Waker = std::function<void()>;

// The number of worker threads still running.
int running_workers();

namespace detail_worker {
// Counts one running worker while it lives.
class RunningWorker {
 public:
  RunningWorker();
  ~RunningWorker();
  RunningWorker(const RunningWorker&) = delete;
  RunningWorker& operator=(const RunningWorker&) = delete;
};
// Writes "[desktop] {job} worker failed: {what}" to standard error.
void report_failure(std::string_view job, const std::exception_ptr& error);
}  // namespace detail_worker

template <class Message, class Routine>
JobReceiver<Message> start_worker(std::string job, Routine routine, Waker wake) {
  auto [sender, receiver] = make_job_channel<Message>();
  try {
    std::thread([job = std::move(job), routine = std::move(routine), wake = std::move(wake),
                 sender = std::move(sender)]() mutable {
      detail_worker::RunningWorker running;
      {
        JobSender<Message> spent = std::move(sender);
        try {
          std::move(spent).send(routine());
        } catch (...) {
          detail_worker::report_failure(job, std::current_exception());
        }
      }
      if (wake) wake();
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the sender went with the closure, so the channel reads closed.
  }
  return std::move(receiver);
}

}  // namespace zelvo::desktop
