#pragma once
// The statistics job: zelvo-ti prints its `stats` report on the console's
// database for the window's day count and junk choice, and the worker hands
// the printed report back exactly as printed. Launched by "Show Stats" and by
// the statistics window's "Refresh"; its poll below takes the outcome.
//
// Error outcomes of run_stats, in the order they are checked:
//   the texts of resolve_cli_path and resolve_db_path, unprefixed
//   "spawn failed: {program} ({reason})"
//   "Stats failed (exit {exit status}): {stderr}\nstdout: {stdout}"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/jobs/cli_runner.hpp"
#include "desktop/jobs/job_poll.hpp"
#include "desktop/state/console_app.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

// The window's day field runs from 1 to 90 days.
inline constexpr std::uint32_t kStatsMinDays = 1;
inline constexpr std::uint32_t kStatsMaxDays = 90;

// The subcommand and its options: "stats", "--days", N, and "--include-junk"
// when junk is included.
std::vector<std::string> stats_arguments(std::uint32_t days, bool include_junk);

// Runs `zelvo-ti --db <database> stats --days N [--include-junk]` in the
// database's folder and waits for it; success is its whole standard output
// (valid UTF-8, nothing trimmed). Writes "[stats] exe={} cwd={} db={}" to
// standard error just before the start. `console_db` is the console's own
// database path (the worker's copy).
TextOutcome run_stats(std::filesystem::path console_db, std::uint32_t days, bool include_junk,
                      const CliLocator& where = {});

// Nothing while a statistics job runs; otherwise starts one with the
// window's day count and junk choice. Leaves the window's text, error and
// open flag to the callers.
void start_stats_worker(ConsoleApp& app, FrameContext& frame);

// The text that stands for a stats worker that ended without sending.
inline constexpr const char* kStatsDisconnected = "Stats worker disconnected";

// Takes the stats job's outcome into the window's report or error.
PollResult poll_stats(ConsoleApp& app);

}  // namespace zelvo::desktop
