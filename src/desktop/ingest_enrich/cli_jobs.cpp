#include "desktop/ingest_enrich/cli_jobs.hpp"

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
  const char* subcommand;
  const char* failed;  // the failure text's first word
  const char* completed;
  bool reports_lookups;  // its standard error names the lookups that failed
};

constexpr CliJob kIngestJob{subcommand::kIngestYesterday, "Ingest", kIngestCompleted, false};
constexpr CliJob kEnrichJob{subcommand::kEnrich, "Enrichment", kEnrichmentCompleted, true};

// Whether anything was committed to the database since the watch began, by
// any connection: SQLite's data version of a connection held open meanwhile
// changes with every commit of another connection.
class CommitWatch {
 public:
  explicit CommitWatch(const std::filesystem::path& database)
      : connection_(db::Connection::open(database)), before_(data_version()) {}
  bool committed() { return data_version() != before_; }

 private:
  std::int64_t data_version() {
    auto query = connection_.prepare("PRAGMA data_version");
    query.step();
    return query.column_int64(0);
  }
  db::Connection connection_;
  std::int64_t before_;
};

// The outcome of a run that exited 0 although lookups failed: a failure when
// it stored nothing, the completion text with the count otherwise.
TextOutcome with_lookup_failures(const LookupFailures& failed, bool stored,
                                 std::string completed) {
  const std::string count = std::to_string(failed.lookups) + " lookup" +
                            (failed.lookups == 1 ? "" : "s") + " failed for " +
                            std::to_string(failed.iocs) + " IOC" + (failed.iocs == 1 ? "" : "s");
  if (stored) return completed + "; " + count;
  return JobError{count + " and nothing was stored (first: " + failed.first + ")"};
}

// The child's own line when it said it skipped its work.
std::optional<std::string> skip_line(std::string_view out) {
  const std::string text = output_text(out);
  const auto mark = text.find(kEnrichSkippedMark);
  if (mark == std::string::npos) return std::nullopt;
  const auto begin = text.rfind('\n', mark);
  const auto start = begin == std::string::npos ? 0 : begin + 1;
  const auto end = text.find_first_of("\r\n", mark);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TextOutcome run_cli_job(const CliJob& job, const std::filesystem::path& console_db,
                        const CliLocator& where) {
  const auto target = resolve_cli_target(console_db, where, "CLI resolve error: ");
  if (const auto* error = std::get_if<JobError>(&target)) return *error;
  const auto& [program, database] = std::get<CliTarget>(target);
  if (auto error = check_database_opens(database)) return *error;

  std::optional<CommitWatch> watch;
  if (job.reports_lookups) watch.emplace(database);
  const auto run = run_cli({std::get<CliTarget>(target), {job.subcommand}});
  if (const auto* failed = std::get_if<NotStarted>(&run)) {
    return JobError{"Spawn failed for '" + program.string() + "': " + failed->reason +
                    " (cwd: " + cli_work_dir(database).string() + ")"};
  }
  const auto& done = std::get<platform::ChildResult>(run);
  if (done.status == 0) {
    if (const auto skipped = skip_line(done.out)) return *skipped;
    if (watch) {
      const LookupFailures failed = lookup_failures(output_text(done.err));
      if (failed.lookups > 0) return with_lookup_failures(failed, watch->committed(), job.completed);
    }
    return std::string(job.completed);
  }
  return JobError{std::string(job.failed) + " failed (exit " + exit_status_text(done.status) +
                  "): stdout: " + output_text(done.out) + "\nstderr: " + output_text(done.err)};
}

}  // namespace

LookupFailures lookup_failures(std::string_view err) {
  LookupFailures failed;
  std::set<std::string_view> iocs;
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    if (end == std::string_view::npos) end = err.size();
    std::string_view line = err.substr(at, end - at);
    at = end + 1;
    const auto mark = line.find(kLookupFailedMark);
    if (mark == std::string_view::npos) continue;
    line.remove_prefix(mark);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (failed.lookups++ == 0) failed.first = std::string(line);
    const auto ioc = line.substr(kLookupFailedMark.size());
    iocs.insert(ioc.substr(0, ioc.find("),")));
  }
  failed.iocs = iocs.size();
  return failed;
}

bool enrichment_skipped(std::string_view outcome) {
  return outcome.find(kEnrichSkippedMark) != std::string_view::npos;
}

TextOutcome run_ingest_yesterday(std::filesystem::path console_db, const CliLocator& where) {
  return run_cli_job(kIngestJob, console_db, where);
}

TextOutcome run_enrich_iocs(std::filesystem::path console_db, const CliLocator& where) {
  return run_cli_job(kEnrichJob, console_db, where);
}

void start_ingest_job(ConsoleApp& app, FrameContext& frame) {
  if (!app.ingest.overlay) {
    if (!app.ingest.busy) {
      app.ingest.busy = true;
      app.ingest.overlay = true;
      app.ingest.error.reset();
      app.ingest.rx = start_worker<TextOutcome>(
          "Ingest", [db = app.db_path, where = app.cli] { return run_ingest_yesterday(db, where); },
          frame.wake);
    }
    frame.request_frame();
  }
}

void start_enrich_job(ConsoleApp& app, FrameContext& frame) {
  const bool waiting_for_outcome = app.enrich.busy && !app.enrich.last_outcome;
  if (!waiting_for_outcome) {
    app.enrich.busy = true;
    app.enrich.last_outcome.reset();
    app.enrich.rx = start_worker<TextOutcome>(
        "Enrich", [db = app.db_path, where = app.cli] { return run_enrich_iocs(db, where); },
        frame.wake);
  }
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
        if (!app.enrich.last_outcome) {
          app.enrich.last_outcome = JobError{kEnrichDisconnected};
          app.status = StatusLine::failure(kEnrichDisconnected);
        }
        app.enrich.busy = false;
        app.enrich.overlay = false;
      });
}

}  // namespace zelvo::desktop
