/*
 * Builds the stats subcommand's arguments, runs the command-line program for them and hands the
 * printed report or an error back to the GUI thread. start_stats_worker copies the database path,
 * the clamped day count, the junk flag and the locator into the worker's closure, so the worker
 * reads nothing from the state object. In the worker, run_stats resolves the program and database,
 * spawns the program and turns its exit into a TextOutcome. poll_stats later gives that outcome,
 * with the window's busy flag, text and error, to poll_text_job.
 */
#include "desktop/stats/stats_job.hpp"

#include <algorithm>

#include "common/core/line_writer.hpp"
#include "desktop/jobs/cli_runner.hpp"
#include "desktop/jobs/worker.hpp"

namespace zelvo::desktop {

// For example, 14 days with junk gives {"stats", "--days", "14", "--include-junk"}.
std::vector<std::string> stats_arguments(std::uint32_t days, bool include_junk) {
  std::vector<std::string> args{subcommand::kStats, "--days", std::to_string(days)};
  if (include_junk) args.emplace_back("--include-junk");
  return args;
}

TextOutcome run_stats(std::filesystem::path console_db, std::uint32_t days, bool include_junk,
                      const CliLocator& where) {
  const auto target = resolve_cli_target(console_db, where);
  // Resolve errors are returned exactly as resolve_cli_target wrote them, with no prefix of this
  // job.
  if (const auto* error = std::get_if<JobError>(&target)) return *error;
  const auto& [program, database] = std::get<CliTarget>(target);

  LineWriter::standard_error().line("[stats] exe=" + program.string() + " cwd=" +
                                    cli_work_dir(database).string() + " db=" + database.string());
  const auto run = run_cli({.target = std::get<CliTarget>(target),
                            .args = stats_arguments(days, include_junk),
                            .database_in_env = true});
  if (const auto* failed = std::get_if<NotStarted>(&run)) {
    return JobError{"spawn failed: " + program.string() + " (" + failed->reason + ")"};
  }
  const auto& done = std::get<platform::ChildResult>(run);
  // A non-zero exit keeps both streams in the error, with stderr first.
  if (done.status != 0) {
    return JobError{"Stats failed (exit " + exit_status_text(done.status) +
                    "): " + output_text(done.err) + "\nstdout: " + output_text(done.out)};
  }
  return output_text(done.out);
}

void start_stats_worker(ConsoleApp& app, FrameContext& frame) {
  // A second click while a job runs starts nothing; busy stays set until the poll takes the
  // outcome.
  if (app.stats.busy) return;
  app.stats.busy = true;
  // Only the job's copy is clamped: a stored 0 runs as 1 and 120 runs as 90, and app.stats.days
  // itself is left as it is.
  const std::uint32_t days = std::clamp(app.stats.days, kStatsMinDays, kStatsMaxDays);
  app.stats.rx = start_worker<TextOutcome>(
      "Stats",
      [db = app.db_path, days, junk = app.stats.include_junk, where = app.cli] {
        return run_stats(db, days, junk, where);
      },
      frame.wake);
}

PollResult poll_stats(ConsoleApp& app) {
  return poll_text_job(app.stats.rx, app.stats.busy, app.stats.text, app.stats.error,
                       kStatsDisconnected);
}

}  // namespace zelvo::desktop
