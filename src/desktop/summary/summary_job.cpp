/*
 * Produces an item's summary text for the summary window through a worker. start_summary_worker
 * chooses by whether the database is read-only: the worker either only reads the stored summary,
 * or runs summarize-one through run_summarize_one and then reads the summary it stored. Both paths
 * end in read_stored_summary and query_summary, which turn a missing row or a blank summary into
 * kSummaryNotAvailable and a failed read into an error with kReadBackFailed in front. poll_summary
 * gives the outcome to poll_text_job with the window's busy flag, text and error.
 */
#include "desktop/summary/summary_job.hpp"

#include <exception>
#include <string>
#include <utility>

#include "common/db/database.hpp"
#include "common/text/text.hpp"
#include "desktop/jobs/cli_runner.hpp"
#include "desktop/jobs/worker.hpp"

namespace zelvo::desktop {
namespace {

// Shared prefix of both read-back errors, for the opening and for the query.
constexpr const char* kReadBackFailed = "Summarized, but failed to read summary from DB: ";

}  // namespace

namespace {

TextOutcome query_summary(db::Connection& connection, std::int64_t item_id) {
  try {
    // COALESCE turns a NULL summary into an empty text, which then counts as blank below.
    auto query = connection.prepare("SELECT COALESCE(summary, '') FROM items WHERE id = ?1");
    query.bind(1, item_id);
    // No such item is a success with the not-available text, not an error.
    if (!query.step()) return std::string(kSummaryNotAvailable);
    std::string summary = query.column_text(0);
    // A summary of only whitespace also becomes not available; any other summary is returned
    // untrimmed.
    if (text::trim(summary).empty()) return std::string(kSummaryNotAvailable);
    return summary;
  } catch (const std::exception& error) {
    return JobError{kReadBackFailed + std::string("query summary: ") + error.what()};
  }
}

}  // namespace

TextOutcome read_stored_summary(const std::filesystem::path& database, std::int64_t item_id) {
  // Starts as not available so it holds a value before the callback sets it; a failure that
  // read_back reports is returned instead.
  TextOutcome outcome = std::string(kSummaryNotAvailable);
  const auto failed = read_back(database, kReadBackFailed, [&](db::Connection& connection) {
    outcome = query_summary(connection, item_id);
  });
  if (failed) return *failed;
  return outcome;
}

TextOutcome run_summarize_one(std::filesystem::path console_db, std::int64_t item_id,
                              const CliLocator& where) {
  const auto target = resolve_cli_target(console_db, where);
  if (const auto* error = std::get_if<JobError>(&target)) return *error;
  const auto& [program, database] = std::get<CliTarget>(target);

  const auto run = run_cli({.target = std::get<CliTarget>(target),
                            .args = {subcommand::kSummarizeOne, std::to_string(item_id)},
                            .database_in_env = true});
  if (const auto* failed = std::get_if<NotStarted>(&run)) {
    return JobError{"spawn failed: " + program.string() + " (" + failed->reason + ")"};
  }
  const auto& done = std::get<platform::ChildResult>(run);
  // After a non-zero exit nothing is read back; both streams go into the error.
  if (done.status != 0) {
    return JobError{"summarize-one failed (" + exit_status_text(done.status) +
                    "):\nstderr: " + output_text(done.err) + "\nstdout: " + output_text(done.out)};
  }
  // Read back only after a zero exit, from the database path that was resolved for the run.
  return read_stored_summary(database, item_id);
}

void start_summary_worker(ConsoleApp& app, FrameContext& frame) {
  if (!app.summary.item_id) return;
  // A job for another item does not block: it is replaced below, and its receiver with it.
  if (app.summary.busy && app.summary.job_item == app.summary.item_id) return;
  app.summary.busy = true;
  // Records which item the new job is for, so the same-item check above can match it.
  app.summary.job_item = app.summary.item_id;
  app.summary.rx = start_worker<TextOutcome>(
      "Summary",
      [db = app.db_path, id = *app.summary.item_id, where = app.cli,
       read_only = app.read_only.has_value()] {
        // A database that cannot be written still shows what it stores.
        if (read_only) return read_stored_summary(db, id);
        // The closure holds copies of the path, the id and the locator, and whether the database
        // was read-only at the start.
        return run_summarize_one(db, id, where);
      },
      frame.wake);
}

PollResult poll_summary(ConsoleApp& app) {
  return poll_text_job(app.summary.rx, app.summary.busy, app.summary.text, app.summary.error,
                       kSummaryDisconnected);
}

}  // namespace zelvo::desktop
