#include "ingest/feed_run/detail/feed_pipeline.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/core/errors.hpp"
#include "common/core/pause.hpp"
#include "common/core/setting_override.hpp"
#include "common/db/schema.hpp"
#include "ingest/feed_run/detail/entry_work.hpp"
#include "ingest/feed_run/detail/prepare_entry.hpp"
#include "ingest/feed_run/detail/store_steps.hpp"
#include "ingest/feed_run/feed_task.hpp"
#include "ingest/feeds/feed_fetch.hpp"
#include "ingest/feeds/feed_parser.hpp"
#include "ingest/fetch/ingest_settings.hpp"

namespace zelvo::ingest {
namespace {

// Everything one feed holds while its entries go through the pipeline.
struct FeedRun {
  const FeedJob& job;
  const FeedPipeline& pipeline;
  const FeedOutput& output;
  std::string source{};  // named once the feed is read
  // Why the body ended before its document did: its whole entries are
  // stored, then the read fails with this reason.
  std::optional<std::string> incomplete{};
  db::WriterBatch* units = nullptr;  // the feed's units not yet settled, once connected

  // Set when an ending is recorded: this feed's later entries are dropped.
  std::atomic<bool> stopped{false};
  std::exception_ptr end{};  // what ended the run, thrown once the feed is done

  // The units handed to the writer and not yet written.
  std::mutex mutex{};
  std::condition_variable written{};
  std::size_t unwritten = 0;
};

// ---- Endings and the policy ----

// The one place an ending is recorded. A failure of the database as a
// whole goes to the job's store failure when it has one (which stops the
// run's other tasks too); any other ending, or that one without a store
// failure, ends the run unless an earlier one did.
void record_ending(FeedRun& run, const std::exception_ptr& error, Verdict verdict) {
  const std::lock_guard lock(run.mutex);
  if (verdict == Verdict::end_job && run.job.store_failure) {
    run.job.store_failure->record(error);
  } else if (!run.end) {
    run.end = error;
  }
  run.stopped = true;
}

void say(const StepFailure& failure) {
  if (failure.reporter != nullptr) failure.reporter->report(failure.skip_kind, failure.line);
}

// The one place a step's outcome meets the policy; true when what the step
// belongs to goes on. A skip says the step's line, and only a part of an
// entry lets the entry go on. An ended run is recorded. A failure of the
// database as a whole in an entry is thrown on to the writer, which rolls
// its group back, stops, and settles every unit still open with it; before
// the entries it ends the feed's task with the feed's line and is recorded
// when the job has a store failure.
bool settle(FeedRun& run, const StepOutcome& outcome) {
  if (!outcome) return true;
  switch (run.pipeline.failures.decide(outcome->error, outcome->kind)) {
    case Verdict::skip:
      say(*outcome);
      return outcome->kind == StepKind::entry_part;
    case Verdict::end_run:
      record_ending(run, outcome->error, Verdict::end_run);
      return false;
    case Verdict::end_job:
      if (outcome->kind != StepKind::feed) std::rethrow_exception(outcome->error);
      say(*outcome);
      if (run.job.store_failure) record_ending(run, outcome->error, Verdict::end_job);
      return false;
  }
  return false;
}

// Another job found the database unusable, or an ending was recorded.
bool run_stopped(const FeedRun& run) {
  return run.stopped || (run.job.store_failure && run.job.store_failure->happened());
}

// ---- Before the entries ----

// A feed that could not be read: counted, reported and settled. Called while
// `error` is being handled.
void fail_read(FeedRun& run, const SkipReporter& feed_skips, const std::exception& error) {
  if (run.job.reads) run.job.reads->failed(error);
  settle(run, failed(StepKind::feed, feed_skips, "feed unreadable",
                     "fetch_and_parse failed for " + std::string(run.job.feed_url) + ": " +
                         error_summary(error)));
}

std::optional<ParsedFeed> read_feed(FeedRun& run, const SkipReporter& feed_skips) {
  try {
    auto feed = fetch_and_parse(run.job.client, run.job.feed_url);
    run.incomplete = feed.incomplete;
    if (run.job.reads && !run.incomplete) run.job.reads->read();
    return feed;
  } catch (const std::exception& error) {
    fail_read(run, feed_skips, error);
    return std::nullopt;
  }
}

// A body cut short fails its read once the entries read whole are stored.
void fail_incomplete_read(FeedRun& run, const SkipReporter& feed_skips) {
  if (!run.incomplete || run_stopped(run)) return;
  try {
    throw FeedParseError("the feed is cut short: " + *run.incomplete);
  } catch (const FeedParseError& error) {
    fail_read(run, feed_skips, error);  // settles the error being handled
  }
}

// Entries the parser could not read are reported; the readable ones go on.
void report_dropped_entries(const ParsedFeed& feed, const FeedJob& job,
                            const SkipReporter& warnings) {
  for (const std::string& dropped : feed.dropped) {
    warnings.report(
        "entry dropped by a parser limit",
        "entry dropped by a parser limit in " + std::string(job.feed_url) + ": " + dropped);
  }
}

// Connects to the run's writer (opened once for every job).
bool connected(FeedRun& run, db::GroupWriter& writer, const SkipReporter& feed_skips) {
  try {
    writer.connect();
    return true;
  } catch (const std::exception& error) {
    return settle(run, failed(StepKind::feed, feed_skips, "database unopenable",
                              "SQLite open failed for " + std::string(run.job.db_path) + ": " +
                                  error.what()));
  }
}

std::string source_of(const ParsedFeed& feed, const FeedJob& job, const FeedPipeline& pipeline) {
  if (!pipeline.magazine_source) return feed.title.value_or(std::string(job.feed_url));
  const auto& hosts = ingest_hosts();
  return feed_source(feed.title, job.feed_url, hosts.magazine_host_suffix,
                     hosts.magazine_source_name);
}

// ---- On the writer's thread ----

void mark_written(FeedRun& run, EntryWork& work) {
  const std::lock_guard lock(run.mutex);
  if (work.written) return;
  work.written = true;
  --run.unwritten;
  run.written.notify_all();
}

// When failures end the run, entries are handled strictly one after
// another: the next one starts once the writer is done with this one.
void wait_until_written(FeedRun& run) {
  std::unique_lock lock(run.mutex);
  run.written.wait(lock, [&] { return run.unwritten == 0; });
}

// A step of the entry's store, settled; a failure after which SQLite has
// ended the writer's transaction (a trigger's RAISE(ROLLBACK)) took the
// entries before it in the group along: it is thrown on to the writer,
// which ends the group with it and stops.
bool settle_store_step(FeedRun& run, db::CachedConnection& conn, const StepOutcome& outcome) {
  if (outcome && db::group_ended(conn)) std::rethrow_exception(outcome->error);
  return settle(run, outcome);
}

// The entry as one unit, inside its savepoint: the item with its indicators
// (its id looked up when its store failed), its tags, its rules, each part
// settled before the next. An ending keeps what the entry stored before it,
// as a run stopped there would.
void store_entry(FeedRun& run, EntryWork& work, db::CachedConnection& conn) {
  const bool rules_together = run.pipeline.failures.rules_together();
  if (!settle_store_step(run, conn, store_item(run.job, run.source, work, conn))) return;
  if (!work.item_id && !settle_store_step(run, conn, look_up_item(work, conn))) return;
  if (run.pipeline.tag_items && !settle_store_step(run, conn, tag_item(work, conn))) return;
  settle_store_step(run, conn, store_rules(run.pipeline, work, conn, rules_together));
}

// What a unit does: nothing once the run has ended at an earlier entry;
// else the entry's preparation is settled, then the entry stored.
void write_entry(FeedRun& run, EntryWork& work, db::CachedConnection& conn) {
  struct Written {
    FeedRun& run;
    EntryWork& work;
    ~Written() { mark_written(run, work); }
  } const written{run, work};
  if (run.stopped) {
    work.dropped = true;
    return;
  }
  if (settle(run, work.prepared) && work.ready) store_entry(run, work, conn);
}

// Once the writer has settled the entry's unit: its held lines in order and,
// after the feed's last entry, the closing line. A unit that failed with the
// writer ends the job instead: the database as a whole failed.
void hand_over_lines(FeedRun& run, EntryWork& work, const std::exception_ptr& error) {
  mark_written(run, work);
  if (error) {
    record_ending(run, error, Verdict::end_job);
    return;
  }
  if (work.dropped) return;
  work.lines.write_to(run.output);
  if (work.closes_feed && !run.incomplete) {
    run.output.progress.line(std::string(run.pipeline.closing) + run.source);
  }
}

// ---- The feed's entries ----

// Hands `work` to the writer, which stores it and then hands its lines
// over. Throws the failure that stopped the writer.
void hand_over(FeedRun& run, const std::shared_ptr<EntryWork>& work) {
  const std::size_t bytes = work->bytes();
  {
    const std::lock_guard lock(run.mutex);
    ++run.unwritten;
  }
  try {
    run.units->submit(
        {.write = [&run, work](db::CachedConnection& conn) { write_entry(run, *work, conn); },
         .done = [&run, work](std::exception_ptr error) { hand_over_lines(run, *work, error); },
         .bytes = bytes});
  } catch (...) {
    mark_written(run, *work);
    throw;
  }
}

// Each entry prepared here, off the writer's lock, then handed to the
// writer; after the last one the unit that closes the feed.
void run_entries(FeedRun& run, const ParsedFeed& feed) {
  for (const FeedEntry& entry : feed.entries) {
    if (run_stopped(run)) return;
    auto work = std::make_shared<EntryWork>(run.output, run.pipeline.prefix);
    work->prepared = prepare_entry(run.job, run.pipeline, *work, entry);
    hand_over(run, work);
    if (run.pipeline.failures.entries_one_by_one()) wait_until_written(run);
  }
  auto closing = std::make_shared<EntryWork>(run.output, run.pipeline.prefix);
  closing->closes_feed = true;
  hand_over(run, closing);
}

// The feed's entries through `writer`; returns once each is settled.
void store_entries(FeedRun& run, db::GroupWriter& writer, const ParsedFeed& feed) {
  db::WriterBatch units(writer);
  run.units = &units;
  try {
    run_entries(run, feed);
  } catch (const std::exception&) {
    // The writer stopped: the database as a whole failed.
    record_ending(run, std::current_exception(), Verdict::end_job);
  }
  units.wait();
  run.units = nullptr;
}

void run_feed(FeedRun& run) {
  const SkipReporter feed_skips = run.output.skips.with_prefix(std::string(run.pipeline.prefix));
  const auto feed = read_feed(run, feed_skips);
  if (!feed) return;
  report_dropped_entries(*feed, run.job, run.output.skips.with_prefix("[!] "));
  std::unique_ptr<db::GroupWriter> own_writer;
  if (!run.job.writer) own_writer = open_entry_writer(std::string(run.job.db_path));
  db::GroupWriter& writer = run.job.writer ? *run.job.writer : *own_writer;
  if (!connected(run, writer, feed_skips)) return;
  run.source = source_of(*feed, run.job, run.pipeline);
  store_entries(run, writer, *feed);
  fail_incomplete_read(run, feed_skips);
  if (!own_writer) return;
  try {
    own_writer->finish();
  } catch (const std::exception&) {
    // Its failure reached the entries it stopped.
  }
}

// A gate for tests between the writer's groups, set only by the setting
// override of test builds (common/core/setting_override.hpp): with
// INGEST_GROUP_GATE naming a folder, the writer makes the file "committed"
// there after its first committed group and goes on once a file "go" is
// there (at most a minute later), so that a test can move the database
// between two groups.
std::function<void()> group_gate() {
  const std::optional<std::string> folder = setting_override("INGEST_GROUP_GATE");
  if (!folder || folder->empty()) return {};
  return [folder = std::filesystem::path(*folder), first = true]() mutable {
    if (!std::exchange(first, false)) return;
    std::ofstream(folder / "committed") << "committed\n";
    constexpr std::chrono::milliseconds kPoll{5};
    std::error_code ignored;
    for (auto waited = kPoll; waited < std::chrono::minutes(1); waited += kPoll) {
      if (std::filesystem::exists(folder / "go", ignored)) return;
      pause_for_real(kPoll);
    }
  };
}

}  // namespace

std::unique_ptr<db::GroupWriter> open_entry_writer(const std::string& db_path) {
  return std::make_unique<db::GroupWriter>([db_path] { return db::open_with_schema(db_path); },
                                           db::GroupWriterOptions{.after_commit = group_gate()});
}

void run_feed_pipeline(const FeedJob& job, const FeedPipeline& pipeline, FeedOutput output) {
  FeedRun run{.job = job, .pipeline = pipeline, .output = output};
  run_feed(run);
  if (run.end) std::rethrow_exception(run.end);
}

}  // namespace zelvo::ingest
