#pragma once
// The item summary job: zelvo-ti makes a fresh summary of one item
// (`summarize-one ID` on the console's database) and the worker reads the
// stored summary back. Launched by "View Summary" and by the summary window's
// "Regenerate"; its poll takes the outcome.
//
// Outcomes of run_summarize_one, in the order they are checked:
//   the texts of resolve_cli_path and resolve_db_path, unprefixed   (error)
//   "spawn failed: {program} ({reason})"                            (error)
//   "summarize-one failed ({exit status}):\nstderr: {}\nstdout: {}"  (error)
//   "Summarized, but failed to read summary from DB: open db '{}': {}" (error)
//   "Summarized, but failed to read summary from DB: query summary: {}" (error)
//   "Summary not available." for no such item or a blank summary    (success)
//   the stored summary exactly as stored                             (success)

#include <cstdint>
#include <filesystem>

#include "desktop/jobs/cli_runner.hpp"
#include "desktop/jobs/job_poll.hpp"
#include "desktop/state/console_app.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

inline constexpr const char* kSummaryNotAvailable = "Summary not available.";

// Runs `zelvo-ti --db <database> summarize-one <item_id>` in the database's
// folder, waits for it, then reads the item's summary from the database.
// `console_db` is the console's own database path (the worker's copy).
TextOutcome run_summarize_one(std::filesystem::path console_db, std::int64_t item_id,
                              const CliLocator& where = {});

// Reads the item's stored summary only (the job of a database that cannot
// be written): the read-back outcomes above.
TextOutcome read_stored_summary(const std::filesystem::path& database, std::int64_t item_id);

// Starts the summary job for `summary.item_id`: nothing without an id, or
// while a job for that same item runs. A job still running for another item
// loses its way back (its receiver is replaced), so the window only ever
// shows the summary of the item it names. Leaves the window's text, error
// and open flag to the callers.
void start_summary_worker(ConsoleApp& app, FrameContext& frame);

// The text that stands for a summary worker that ended without sending.
inline constexpr const char* kSummaryDisconnected = "Summary worker disconnected";

// Takes the summary job's outcome into the window's text or error.
PollResult poll_summary(ConsoleApp& app);

}  // namespace zelvo::desktop
