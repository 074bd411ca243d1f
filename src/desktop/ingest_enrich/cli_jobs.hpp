#pragma once
// The ingest and enrichment jobs: their runners, which start zelvo-ti with
// `ingest-yesterday-only` or `enrich-iocs` on the console's database and turn
// the run into one outcome text, and their launchers, the actions of the
// toolbar's "↓ Ingest (yesterday)" and "Enrich IOCs" buttons. Their polls
// below take the outcomes.
//
// A runner's failure texts, in the order it checks:
//   "CLI resolve error: {}"                (see resolve_cli_path)
//   "ZELVO_TI_DB='{}' does not exist."     (see resolve_db_path)
//   "Failed to open DB '{}': {}"
//   "Spawn failed for '{}': {} (cwd: {})"  the program could not be started
//   "Ingest failed (exit {}): stdout: {}\nstderr: {}" (or "Enrichment
//   failed ..."), the exit status as exit_status_text writes it and both
//   outputs whole.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/time/time_text.hpp"
#include "desktop/jobs/cli_runner.hpp"
#include "desktop/jobs/job_poll.hpp"
#include "desktop/state/console_app.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

// The success texts. The ingestion's begins with a blank; status lines are
// coloured by their outcome, so it still reads as a success.
inline constexpr const char* kIngestCompleted = " \u2714 Ingest completed";
inline constexpr const char* kEnrichmentCompleted = "Enrichment completed";
// The line the command-line program prints when it has no key to enrich
// with and so enriches nothing; the job shows it instead of the completion.
inline constexpr std::string_view kEnrichSkippedMark = "skipping IOC enrichment";
// True for an enrichment outcome text that reports that nothing was done.
bool enrichment_skipped(std::string_view outcome);

// The start of the line the enrichment writes to standard error for each
// lookup that failed: "Enrich failed for (<type> <value>), src#<n> (<source>):
// <why>".
inline constexpr std::string_view kLookupFailedMark = "Enrich failed for (";
// The failed lookups an enrichment's standard error names.
struct LookupFailures {
  std::size_t lookups = 0;  // failure lines
  std::size_t iocs = 0;     // distinct indicators among them
  std::string first;        // the first failure line
};
LookupFailures lookup_failures(std::string_view err);

// What an enrichment says it did, in the closing line it writes to standard
// output: "[enrich] done: looked up <n> of <m> IOCs; stored <s>, failed
// lookups <f>".
inline constexpr std::string_view kEnrichSummaryMark = "[enrich] done: ";
struct EnrichmentReport {
  std::size_t looked_up = 0;
  std::size_t stored = 0;
  bool operator==(const EnrichmentReport&) const = default;
};
// The report of the first summary line of `out`, or nothing without one.
std::optional<EnrichmentReport> enrichment_report(std::string_view out);

// An enrichment's outcome comes from what it reports, never from whatever
// else happened to the database meanwhile. It completed only when it stored
// at least one row, or had nothing to look up; its completion text carries
// the count of failed lookups ("Enrichment completed; {n} lookups failed for
// {m} IOCs"). Indicators looked up and nothing stored is a failure, whatever
// the exit status: "{n} lookups failed for {m} IOCs and nothing was stored
// (first: {line})", or "{k} IOCs looked up and nothing was stored" when no
// lookup failed. A program that exits 0 without the summary and names failed
// lookups has not said it stored anything, which is a failure too:
// "{n} lookups failed for {m} IOCs and no stored result was reported (first:
// {line})".

// Run `zelvo-ti --db <database> ingest-yesterday-only` (or `enrich-iocs`) in
// the database's folder and wait for it. `console_db` is the console's own
// database path (the worker's copy).
TextOutcome run_ingest_yesterday(std::filesystem::path console_db, const CliLocator& where = {});
TextOutcome run_enrich_iocs(std::filesystem::path console_db, const CliLocator& where = {});

// "↓ Ingest (yesterday)": nothing while the ingest overlay is up; otherwise,
// unless a job runs, raises the running and overlay flags, clears the last
// error and starts a worker on a fresh channel. Asks for the next frame in
// every case, so the overlay shows at once.
void start_ingest_job(ConsoleApp& app, FrameContext& frame);

// "Enrich IOCs": starts a worker on a fresh channel unless one is running
// that has not delivered its outcome; raises the overlay in every case.
void start_enrich_job(ConsoleApp& app, FrameContext& frame);

// The texts that stand for a worker that ended without sending.
inline constexpr const char* kIngestDisconnected = "Ingest worker disconnected";
inline constexpr const char* kEnrichDisconnected = "Enrich worker disconnected";

// Ingestion: success reloads both tables and shows its text; failure shows
// "Ingest failed: {}".
PollResult poll_ingest(ConsoleApp& app, UtcTime now);
// Enrichment: the outcome is recorded; success reloads the IOC table and
// shows its text, failure shows "Enrich failed: {}".
PollResult poll_enrich(ConsoleApp& app);

}  // namespace zelvo::desktop
