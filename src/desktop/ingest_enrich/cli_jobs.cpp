/*
 * Runs the ingest and enrichment jobs through the command-line program on a worker, turns each
 * child's exit status and output into one outcome text, and applies that outcome on the GUI
 * thread. run_cli_job resolves the program and database, checks that the database opens, starts
 * the child and waits for it. It then picks the outcome: a skip line on exit 0 comes first, then,
 * for enrichment only, what the child's summary and failure lines report, and otherwise the exit
 * status. The start functions raise the job's busy and overlay flags and give a worker copies of
 * the database path and locator. The polls lower those flags when the outcome or the channel's
 * closure arrives, and reload the lists on success.
 */
#include "desktop/ingest_enrich/cli_jobs.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "common/db/database.hpp"
#include "desktop/jobs/worker.hpp"
#include "desktop/state/list_refresh.hpp"

namespace zelvo::desktop {
namespace {

// What differs between the two runs.
struct CliJob {
  // Passed after "--db <database>" as the child's only further argument.
  const char* subcommand;
  const char* failed;  // the failure text's first word
  // Returned on success unless a skip line replaces it or, for enrichment, a failure count is
  // appended.
  const char* completed;
  bool reports_stored;  // it reports what it stored (see reported_outcome)
};

// Ingest reports nothing, so its exit status alone decides; enrichment goes through
// reported_outcome.
constexpr CliJob kIngestJob{subcommand::kIngestYesterday, "Ingest", kIngestCompleted, false};
constexpr CliJob kEnrichJob{subcommand::kEnrich, "Enrichment", kEnrichmentCompleted, true};

// "1 IOC", "2 IOCs".
std::string counted(std::size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string failure_count(const LookupFailures& failed) {
  // For example, 3 failure lines naming 2 distinct indicators give "3 lookups failed for 2 IOCs".
  return counted(failed.lookups, "lookup") + " failed for " + counted(failed.iocs, "IOC");
}

// The enrichment's outcome from what it reports (see the header), or nothing
// when its exit status alone decides.
std::optional<TextOutcome> reported_outcome(const platform::ChildResult& done,
                                            const char* completed) {
  const auto report = enrichment_report(output_text(done.out));
  const LookupFailures failed = lookup_failures(output_text(done.err));
  // This check comes before the exit status, so "looked up 5 ... stored 0" is a failure even on
  // exit 0. Without a summary, or when nothing was looked up, it falls through.
  if (report && report->looked_up > 0 && report->stored == 0) {
    if (failed.lookups == 0) {
      return JobError{counted(report->looked_up, "IOC") + " looked up and nothing was stored"};
    }
    return JobError{failure_count(failed) + " and nothing was stored (first: " + failed.first +
                    ")"};
  }
  // A nonzero status without the no-store case yields nothing, so run_cli_job builds the generic
  // "failed (exit ...)" text.
  if (done.status != 0) return std::nullopt;
  // Exit 0 with no failure lines completes, whether or not a summary was printed.
  if (failed.lookups == 0) return std::string(completed);
  if (!report) {
    return JobError{failure_count(failed) +
                    " and no stored result was reported (first: " + failed.first + ")"};
  }
  // For example, "Enrichment completed; 2 lookups failed for 1 IOC".
  return std::string(completed) + "; " + failure_count(failed);
}

// Calls `visit` with every line of `text`, without its line ending.
template <class Visit>
void for_each_line(std::string_view text, Visit visit) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // Steps past the newline. A text ending in '\n' yields no trailing empty line, while blank
    // lines in the middle are visited as empty. An empty text visits nothing.
    at = end + 1;
    // Strips the '\r' of a "\r\n" line ending.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    visit(line);
  }
}

// Reads `word` at the start of `text`, or nothing.
bool take_word(std::string_view& text, std::string_view word) {
  // On a mismatch `text` is left unchanged.
  if (!text.starts_with(word)) return false;
  text.remove_prefix(word.size());
  return true;
}

// Reads a decimal count at the start of `text`, or nothing.
bool take_count(std::string_view& text, std::size_t& count) {
  // Parsing into size_t rejects a leading sign and any value too large for it. On failure `text`
  // is left unchanged.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc{} || end == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

// The child's own line when it said it skipped its work.
std::optional<std::string> skip_line(std::string_view out) {
  // The search runs on the UTF-8-converted text, so the returned line is converted text too.
  const std::string text = output_text(out);
  const auto mark = text.find(kEnrichSkippedMark);
  if (mark == std::string::npos) return std::nullopt;
  // rfind finds the last newline at or before the mark; the line starts just after it, or at 0.
  // For example, "a\nX skipping IOC enrichment: no key\r\nb" gives "X skipping IOC enrichment: no
  // key".
  const auto begin = text.rfind('\n', mark);
  const auto start = begin == std::string::npos ? 0 : begin + 1;
  const auto end = text.find_first_of("\r\n", mark);
  // The returned line still holds the mark, which is how enrichment_skipped later shows it as a
  // failure.
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TextOutcome run_cli_job(const CliJob& job, const std::filesystem::path& console_db,
                        const CliLocator& where) {
  const auto target = resolve_cli_target(console_db, where, "CLI resolve error: ");
  // Each check returns at once with its own error, in order: resolving the program and database,
  // then opening the database.
  if (const auto* error = std::get_if<JobError>(&target)) return *error;
  const auto& [program, database] = std::get<CliTarget>(target);
  if (auto error = check_database_opens(database)) return *error;

  const auto run = run_cli({std::get<CliTarget>(target), {job.subcommand}});
  if (const auto* failed = std::get_if<NotStarted>(&run)) {
    return JobError{"Spawn failed for '" + program.string() + "': " + failed->reason +
                    " (cwd: " + cli_work_dir(database).string() + ")"};
  }
  // With NotStarted ruled out, the variant holds the child's result.
  const auto& done = std::get<platform::ChildResult>(run);
  // Checked only on exit 0 and before any other outcome, for both jobs; the child's own skip line
  // replaces the completion text.
  if (done.status == 0) {
    if (const auto skipped = skip_line(done.out)) return *skipped;
  }
  if (job.reports_stored) {
    // A null result from reported_outcome falls through to the generic failure text below.
    if (auto outcome = reported_outcome(done, job.completed)) return std::move(*outcome);
  } else if (done.status == 0) {
    return std::string(job.completed);
  }
  // Both outputs are included whole after UTF-8 conversion.
  return JobError{std::string(job.failed) + " failed (exit " + exit_status_text(done.status) +
                  "): stdout: " + output_text(done.out) + "\nstderr: " + output_text(done.err)};
}

}  // namespace

LookupFailures lookup_failures(std::string_view err) {
  LookupFailures failed;
  // The views point into `err`, which outlives this call's set, so no copies are made.
  std::set<std::string_view> iocs;
  for_each_line(err, [&](std::string_view line) {
    const auto mark = line.find(kLookupFailedMark);
    if (mark == std::string_view::npos) return;
    // The line is cut to begin at the mark, and the first such line is kept in that form.
    line.remove_prefix(mark);
    if (failed.lookups++ == 0) failed.first = std::string(line);
    const auto ioc = line.substr(kLookupFailedMark.size());
    iocs.insert(ioc.substr(0, ioc.find("),")));
  });
  failed.iocs = iocs.size();
  return failed;
}

std::optional<EnrichmentReport> enrichment_report(std::string_view out) {
  std::optional<EnrichmentReport> first;
  for_each_line(out, [&](std::string_view line) {
    // Only lines that begin with the mark are tried. A line that starts like a summary but fails
    // to parse leaves `first` empty, so a later line can still be taken.
    if (first || !take_word(line, kEnrichSummaryMark)) return;
    EnrichmentReport report;
    std::size_t candidates = 0;
    // The candidate count is parsed only to step past it, and text after the stored count is
    // ignored. For example, "[enrich] done: looked up 4 of 10 IOCs; stored 3, failed lookups 1"
    // gives {4, 3}.
    if (take_word(line, "looked up ") && take_count(line, report.looked_up) &&
        take_word(line, " of ") && take_count(line, candidates) &&
        take_word(line, " IOCs; stored ") && take_count(line, report.stored)) {
      first = report;
    }
  });
  return first;
}

bool enrichment_skipped(std::string_view outcome) {
  // The mark may appear anywhere in the outcome text, not only at its start.
  return outcome.find(kEnrichSkippedMark) != std::string_view::npos;
}

TextOutcome run_ingest_yesterday(std::filesystem::path console_db, const CliLocator& where) {
  return run_cli_job(kIngestJob, console_db, where);
}

TextOutcome run_enrich_iocs(std::filesystem::path console_db, const CliLocator& where) {
  return run_cli_job(kEnrichJob, console_db, where);
}

void start_ingest_job(ConsoleApp& app, FrameContext& frame) {
  // While the overlay is up this does nothing, not even a frame request.
  if (!app.ingest.overlay) {
    if (!app.ingest.busy) {
      app.ingest.busy = true;
      app.ingest.overlay = true;
      app.ingest.error.reset();
      // The worker gets copies of the path and locator, not `app`. Assigning rx replaces the job's
      // receiver.
      app.ingest.rx = start_worker<TextOutcome>(
          "Ingest", [db = app.db_path, where = app.cli] { return run_ingest_yesterday(db, where); },
          frame.wake);
    }
    // When a job is already running, this only asks for a frame.
    frame.request_frame();
  }
}

void start_enrich_job(ConsoleApp& app, FrameContext& frame) {
  // A run that is busy but already has an outcome is treated as finished and may be restarted.
  const bool waiting_for_outcome = app.enrich.busy && !app.enrich.last_outcome;
  if (!waiting_for_outcome) {
    app.enrich.busy = true;
    app.enrich.last_outcome.reset();
    app.enrich.rx = start_worker<TextOutcome>(
        "Enrich", [db = app.db_path, where = app.cli] { return run_enrich_iocs(db, where); },
        frame.wake);
  }
  // The overlay is raised even when no new worker starts; no frame is requested here.
  app.enrich.overlay = true;
}

PollResult poll_ingest(ConsoleApp& app, UtcTime now) {
  return poll_job(
      app.ingest.rx,
      [&](TextOutcome outcome) {
        app.ingest.busy = false;
        app.ingest.overlay = false;
        if (auto* error = std::get_if<JobError>(&outcome)) {
          app.ingest.error = error->text;
          app.status = StatusLine::failure("Ingest failed: " + error->text);
          return;
        }
        app.ingest.error.reset();
        // Items are reloaded before the IOC list, both with the database state after the run.
        refresh_items(app, now);
        refresh_ioc_list(app);
        auto text = std::get<std::string>(std::move(outcome));
        // A run that enriched nothing is not shown as a success.
        app.status = enrichment_skipped(text) ? StatusLine::failure(std::move(text))
                                              : StatusLine::success(std::move(text));
      },
      [&] {
        app.ingest.busy = false;
        app.ingest.overlay = false;
        app.ingest.error = kIngestDisconnected;
        app.status = StatusLine::failure(kIngestDisconnected);
      });
}

PollResult poll_enrich(ConsoleApp& app) {
  return poll_job(
      app.enrich.rx,
      [&](TextOutcome outcome) {
        // The outcome is copied before the branches so that both success and failure stay
        // recorded.
        app.enrich.last_outcome = outcome;
        app.enrich.busy = false;
        app.enrich.overlay = false;
        if (auto* error = std::get_if<JobError>(&outcome)) {
          app.status = StatusLine::failure("Enrich failed: " + error->text);
          return;
        }
        refresh_ioc_list(app);
        auto text = std::get<std::string>(std::move(outcome));
        // A run that enriched nothing is not shown as a success.
        app.status = enrichment_skipped(text) ? StatusLine::failure(std::move(text))
                                              : StatusLine::success(std::move(text));
      },
      [&] {
        // An outcome already recorded is kept; the disconnect text is stored only when none
        // exists.
        if (!app.enrich.last_outcome) {
          app.enrich.last_outcome = JobError{kEnrichDisconnected};
          app.status = StatusLine::failure(kEnrichDisconnected);
        }
        app.enrich.busy = false;
        app.enrich.overlay = false;
      });
}

}  // namespace zelvo::desktop
