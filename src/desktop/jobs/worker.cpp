/*
 * Counts the workers alive on one atomic that RunningWorker's constructor and destructor change
 * and running_workers reads, and writes a failed worker's exception chain as one line to standard
 * error.
 */
#include "desktop/jobs/worker.hpp"

#include "common/core/errors.hpp"
#include "common/core/line_writer.hpp"

namespace zelvo::desktop {
namespace {

std::atomic<int> g_running_workers{0};

}  // namespace

int running_workers() { return g_running_workers.load(); }

namespace detail_worker {

RunningWorker::RunningWorker() { ++g_running_workers; }
RunningWorker::~RunningWorker() { --g_running_workers; }

void report_failure(std::string_view job, const std::exception_ptr& error) {
  std::string what = "unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    const auto chain = error_chain(e);
    // The chain's messages are joined by ": "; an exception that is not a std::exception leaves
    // "unknown error".
    what = chain.front();
    for (std::size_t i = 1; i < chain.size(); ++i) what += ": " + chain[i];
  } catch (...) {
  }
  LineWriter::standard_error().line("[desktop] " + std::string(job) + " worker failed: " + what);
}

}  // namespace detail_worker
}  // namespace zelvo::desktop
