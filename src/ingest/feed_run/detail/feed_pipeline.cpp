#include "ingest/feed_run/detail/feed_pipeline.hpp"

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "common/core/byte_budget.hpp"
#include "common/core/errors.hpp"
#include "common/db/database.hpp"
#include "common/db/item_lookup.hpp"
#include "common/db/schema.hpp"
#include "common/html/html.hpp"
#include "common/platform/allocator_settings.hpp"
#include "common/text/text.hpp"
#include "common/url/url.hpp"
#include "extract/cve_family_tagging.hpp"
#include "extract/detection_rules.hpp"
#include "ingest/article/article_text.hpp"
#include "ingest/feed_run/entry_page.hpp"
#include "ingest/feed_run/feed_task.hpp"
#include "ingest/feeds/entry_link.hpp"
#include "ingest/feeds/feed_fetch.hpp"
#include "ingest/fetch/ingest_settings.hpp"
#include "ingest/store/ready_entry.hpp"
#include "summarize/main_text.hpp"

namespace zelvo::ingest {
namespace {

// The lines of one entry, held until its store is settled and then written
// in order: the feed's lines keep the order of its entries.
class EntryLines {
 public:
  EntryLines(const FeedOutput& output, std::string_view prefix)
      : feed_skips(output.skips.with_prefix(std::string(prefix)).writing_to(held_errors_)),
        warnings(output.skips.with_prefix("[!] ").writing_to(held_errors_)),
        rule_skips(output.skips.with_prefix("[rules] ").writing_to(held_errors_)) {}

  LineWriter& progress() { return held_progress_; }

  void write_to(const FeedOutput& output) const {
    if (const std::string text = progress_text_.str(); !text.empty()) output.progress.text(text);
    if (const std::string text = error_text_.str(); !text.empty()) {
      output.skips.writer().text(text);
    }
  }

 private:
  std::ostringstream progress_text_;
  std::ostringstream error_text_;
  LineWriter held_progress_{progress_text_};
  LineWriter held_errors_{error_text_};

 public:
  const SkipReporter feed_skips;  // lines start with the pipeline's prefix
  const SkipReporter warnings;    // "[!] " lines
  const SkipReporter rule_skips;  // "[rules] " lines
};

// One entry on its way from the feed task to the writer.
struct EntryWork {
  EntryWork(const FeedOutput& output, std::string_view prefix) : lines(output, prefix) {}

  EntryLines lines;
  std::string link;
  std::optional<ReadyEntry> ready;  // none: only its lines
  std::vector<extract::DetectionArtifact> rules;
  bool dropped = false;  // the run ended at an earlier entry: nothing of it is written
  bool written = false;  // the writer is done with it (guarded by the feed's mutex)

  std::size_t bytes() const {
    std::size_t total = link.size();
    if (ready) {
      total += ready->content.size();
      for (const auto& ioc : ready->iocs) total += ioc.value.size();
    }
    for (const auto& rule : rules) total += rule.content.size();
    return total;
  }
};

// Everything one feed holds while its entries go through the pipeline.
struct FeedRun {
  const FeedJob& job;
  const FeedPipeline& pipeline;
  const FeedOutput& output;
  std::string source;
  db::WriterBatch& units;  // the feed's units not yet settled

  // Set on the writer's thread when a failure ends the run (or the job).
  std::atomic<bool> stopped{false};
  std::exception_ptr end{};  // what ended it

  // The units handed to the writer and not yet written.
  std::mutex mutex{};
  std::condition_variable written{};
  std::size_t unwritten = 0;
};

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

std::optional<UtcTime> entry_time(const FeedEntry& entry) {
  return entry.published ? entry.published : entry.updated;
}

bool outside_window(const FeedEntry& entry, const TimeWindow* window) {
  if (window == nullptr) return false;
  const auto time = entry_time(entry);
  return !time || !window->contains(*time);
}

// The link to fetch for `entry`, or none after reporting why it is skipped.
std::optional<std::string> usable_link(const FeedRun& run, const EntryLines& lines,
                                       const FeedEntry& entry) {
  auto link = choose_entry_link(entry);
  const std::string feed_url(run.job.feed_url);
  if (!link) {
    lines.warnings.report("entry without link", "entry without link in " + feed_url);
  } else if (run.pipeline.reject_piped_links && link->find('|') != std::string::npos) {
    lines.warnings.report("bad url candidate",
                          "bad url candidate (has '|'): " + *link + "  feed=" + feed_url);
    link.reset();
  }
  return link;
}

std::optional<std::string> fetch_page(const FeedRun& run, const EntryLines& lines,
                                      const std::string& link, const Url* url) {
  if (run.pipeline.page_route == PageRoute::once) {
    return fetch_page_once(run.job.client, link, lines.warnings);
  }
  const std::string host(url ? url->hostname() : std::string_view());
  return fetch_entry_page(run.job.client, link, host, lines.warnings);
}

// The text to store with its side text, or none after reporting why the
// entry is skipped.
std::optional<ArticleText> entry_text(const FeedRun& run, const EntryLines& lines,
                                      const std::string& link, const Url* url,
                                      const std::string& page) {
  if (run.pipeline.text_rule == TextRule::article) {
    return build_article_text({.client = run.job.client,
                               .link = url,
                               .page_html = page,
                               .selector_second_pass = run.pipeline.window != nullptr});
  }
  summarize::MainText main = summarize::html_to_main_text_and_side(page);
  if (text::trim(main.text).empty()) {
    lines.warnings.report("no extractable content", "no extractable content, skipping: " + link);
    return std::nullopt;
  }
  return ArticleText{.text = std::move(main.text), .side_text = std::move(main.side_text)};
}

// ---- On the writer's thread, inside the entry's savepoint ----

// A failed store of this entry is reported (nothing of its row stays); the
// look-up that follows decides what happens.
std::optional<StoredEntry> store_item(const FeedRun& run, EntryWork& work,
                                      db::CachedConnection& conn) {
  try {
    db::Savepoint savepoint(conn.connection(), "item");
    StoredEntry stored = store_ready_entry(conn, run.source, run.job.feed_url,
                                           run.job.source_meta, run.job.now, *work.ready);
    savepoint.release();
    for (const extract::RefusedIoc& refused : stored.refused_iocs) {
      work.lines.warnings.report("indicator not stored",
                                 fmt::format("indicator not stored for {}: {} {}: {}", work.link,
                                             refused.type, refused.value, refused.error));
    }
    return stored;
  } catch (const std::exception& error) {
    FailurePolicy::skip_unless_database_failure(error, work.lines.feed_skips, "upsert failed",
                                                std::string("upsert failed: ") + error.what());
    return std::nullopt;
  }
}

// No stored row ends the entry without a line of its own: its failed store
// was reported. Any other failure of the look-up is a reported skip.
std::optional<std::int64_t> stored_item_id(const FeedRun& run, EntryWork& work,
                                           db::CachedConnection& conn) {
  try {
    return db::find_item_id_by_url(conn.connection(), work.link);
  } catch (const db::NoRowError& error) {
    if (run.pipeline.failures.ends_run(error)) throw;
    return std::nullopt;
  } catch (const std::exception& error) {
    run.pipeline.failures.skip_or_end(
        error, work.lines.feed_skips, "item look-up failed",
        "item look-up failed for " + work.link + ": " + error.what());
    return std::nullopt;
  }
}

// The CVE and malware-family tags of the item: a failure is a reported skip
// and never stops the entry, unless the database as a whole failed.
void tag_item(EntryWork& work, db::CachedConnection& conn, std::int64_t item_id, bool inserted) {
  try {
    db::Savepoint savepoint(conn.connection(), "tags");
    const extract::ItemTags tags = inserted && work.ready->new_item_tags
                                       ? *work.ready->new_item_tags
                                       : stored_item_tags(conn, item_id, *work.ready);
    extract::store_item_tags(conn, item_id, tags);
    savepoint.release();
  } catch (const std::exception& error) {
    FailurePolicy::skip_unless_database_failure(
        error, work.lines.warnings, "tagging failed",
        "tagging failed for item_id=" + std::to_string(item_id) + ": " + error.what());
  }
}

void store_rules(const FeedRun& run, EntryWork& work, db::CachedConnection& conn,
                 std::int64_t item_id) {
  std::size_t added = 0;
  try {
    std::optional<db::Savepoint> together;
    if (run.pipeline.failures.rules_together()) together.emplace(conn.connection(), "rules");
    added = extract::store_detection_artifacts(conn, item_id, work.rules);
    if (together) together->release();
  } catch (const std::exception& error) {
    run.pipeline.failures.skip_or_end(
        error, work.lines.rule_skips, "rule extraction failed",
        std::string(run.pipeline.rules_failure) + std::to_string(item_id) + ": " + error.what());
    return;
  }
  if (added > 0) {
    work.lines.progress().line(fmt::format(fmt::runtime(run.pipeline.rules_added),
                                           fmt::arg("id", item_id), fmt::arg("added", added)));
  }
}

void store_entry(const FeedRun& run, EntryWork& work, db::CachedConnection& conn) {
  const auto stored = store_item(run, work, conn);
  const auto item_id = stored ? std::optional(stored->item_id) : stored_item_id(run, work, conn);
  if (!item_id) return;
  if (run.pipeline.tag_items) tag_item(work, conn, *item_id, stored && stored->inserted);
  store_rules(run, work, conn, *item_id);
}

// What a unit does on the writer's thread. A failure that ends the run keeps
// what the entry stored before it (as a run stopped there would) and drops
// every later entry of the feed; a failure of the database as a whole is
// thrown to the writer, which stops.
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
  if (!work.ready) return;
  try {
    store_entry(run, work, conn);
  } catch (const std::exception& error) {
    if (is_database_failure(error)) throw;
    run.end = std::current_exception();
    run.stopped = true;
  }
}

// A unit that failed with the writer: the database as a whole failed.
void record_failure(FeedRun& run, const std::exception_ptr& error) {
  const std::lock_guard lock(run.mutex);
  if (run.job.store_failure) {
    run.job.store_failure->record(error);
  } else if (!run.end) {
    run.end = error;
  }
  run.stopped = true;
}

// Hands `work` to the writer; `after` runs once it is stored. Throws the
// failure that stopped the writer.
void hand_over(FeedRun& run, std::shared_ptr<EntryWork> work,
               std::function<void()> after = {}) {
  const std::size_t bytes = work->bytes();
  {
    const std::lock_guard lock(run.mutex);
    ++run.unwritten;
  }
  try {
    run.units.submit(
        {.write = [&run, work](db::CachedConnection& conn) { write_entry(run, *work, conn); },
         .done =
             [&run, work, after](std::exception_ptr error) {
               mark_written(run, *work);
               if (error) {
                 record_failure(run, error);
               } else if (!work->dropped) {
                 work->lines.write_to(run.output);
                 if (after) after();
               }
             },
         .bytes = bytes});
  } catch (...) {
    mark_written(run, *work);
    throw;
  }
}

// Pages are parsed from their first 16 MiB only (html::ParseLimits); what
// lies beyond, indicators included, is not stored, so the cut is said.
void report_cut_page(const EntryLines& lines, const std::string& link, const std::string& page) {
  const std::size_t parsed_bytes = html::ParseLimits{}.max_input_bytes;
  if (page.size() <= parsed_bytes) return;
  lines.warnings.report("page cut",
                      fmt::format("page cut to its first {} MiB of {} bytes, the rest is "
                                  "not read: {}",
                                  parsed_bytes >> 20, page.size(), link));
}

// Page bytes that the entries of all feed tasks of this process may hold at
// once, from the fetched page to its text: a parse builds several
// times its input, so large pages wait for one another instead.
constexpr std::size_t kPageBytesInFlight = std::size_t{48} << 20;

ByteBudget& page_budget() {
  static ByteBudget budget(kPageBytesInFlight);
  return budget;
}

// After a page this large, the memory its parse used is given back to the
// system; otherwise each feed task's thread would keep its own peak.
constexpr std::size_t kLargePageBytes = std::size_t{4} << 20;

// Everything of one entry that needs no database: link, page, text, and the
// indicators, tags and rules found in it. Its lines are held in `work`.
void prepare_entry(const FeedRun& run, EntryWork& work, const FeedEntry& entry) {
  if (outside_window(entry, run.pipeline.window)) return;
  const auto link = usable_link(run, work.lines, entry);
  if (!link) return;
  work.link = *link;
  const auto url = Url::parse(*link);
  const Url* parsed = url ? &*url : nullptr;
  auto page = fetch_page(run, work.lines, *link, parsed);
  if (!page) return;
  const bool large_page = page->size() >= kLargePageBytes;
  std::optional<ByteBudget::Lease> page_bytes(page_budget().take(page->size()));
  report_cut_page(work.lines, *link, *page);
  auto text = entry_text(run, work.lines, *link, parsed, *page);
  page.reset();  // the text is what is stored: the page is not held beside it
  page_bytes.reset();
  if (large_page) platform::return_free_memory();
  if (!text) return;
  const std::string searched = text->searched();
  work.rules = extract::find_detection_artifacts(searched);
  work.ready = ready_entry(entry, std::move(text->text), searched, run.job.now,
                           run.pipeline.tag_items);
}

std::optional<ParsedFeed> fetched_feed(const FeedJob& job, const FeedPipeline& pipeline,
                                       const SkipReporter& feed_skips) {
  try {
    auto feed = fetch_and_parse(job.client, job.feed_url);
    if (job.reads) job.reads->read();
    return feed;
  } catch (const std::exception& error) {
    if (job.reads) job.reads->failed(error);
    pipeline.failures.skip_or_end(
        error, feed_skips, "feed unreadable",
        "fetch_and_parse failed for " + std::string(job.feed_url) + ": " + error_summary(error));
    return std::nullopt;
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

// Connects to the run's writer; an open failure ends the task (reported
// when failures are skipped, and then also stopping the run's other tasks).
bool connected(const FeedJob& job, const FeedPipeline& pipeline, db::GroupWriter& writer,
               const SkipReporter& feed_skips) {
  try {
    writer.connect();
    return true;
  } catch (const std::exception& error) {
    if (!pipeline.failures.skips()) throw;
    feed_skips.report("database unopenable",
                      "SQLite open failed for " + std::string(job.db_path) + ": " + error.what());
    if (job.store_failure && is_database_failure(error)) {
      job.store_failure->record(std::current_exception());
    }
    return false;
  }
}

std::string source_of(const ParsedFeed& feed, const FeedJob& job, const FeedPipeline& pipeline) {
  if (!pipeline.magazine_source) return feed.title.value_or(std::string(job.feed_url));
  const auto& hosts = ingest_hosts();
  return feed_source(feed.title, job.feed_url, hosts.magazine_host_suffix,
                     hosts.magazine_source_name);
}

// The entries of the feed, each prepared here and stored by the writer;
// then the closing line, once they are stored. A failure that ends the run
// is left in `run.end`.
void run_entries(FeedRun& run, const ParsedFeed& feed) {
  for (const FeedEntry& entry : feed.entries) {
    // Another job found the database unusable, or a failure ended the run.
    if (run.stopped || (run.job.store_failure && run.job.store_failure->happened())) return;
    auto work = std::make_shared<EntryWork>(run.output, run.pipeline.prefix);
    std::exception_ptr ends_run;
    try {
      prepare_entry(run, *work, entry);
    } catch (const std::exception& error) {
      // Steps that report their own failures do not throw; anything else
      // skips this entry only, unless failures end the run.
      try {
        run.pipeline.failures.skip_or_end(
            error, work->lines.feed_skips, "entry failed",
            "entry skipped in " + std::string(run.job.feed_url) + ": " + error.what());
      } catch (...) {
        ends_run = std::current_exception();
        work->ready.reset();
      }
    }
    hand_over(run, work);
    if (!run.pipeline.failures.skips()) wait_until_written(run);
    if (ends_run) {
      const std::lock_guard lock(run.mutex);
      if (!run.end) run.end = ends_run;
      run.stopped = true;
      return;
    }
  }
  hand_over(run, std::make_shared<EntryWork>(run.output, run.pipeline.prefix), [&run] {
    run.output.progress.line(std::string(run.pipeline.closing) + run.source);
  });
}

}  // namespace

std::unique_ptr<db::GroupWriter> open_entry_writer(const std::string& db_path) {
  return std::make_unique<db::GroupWriter>([db_path] { return db::open_with_schema(db_path); });
}

void run_feed_pipeline(const FeedJob& job, const FeedPipeline& pipeline, FeedOutput output) {
  const SkipReporter feed_skips = output.skips.with_prefix(std::string(pipeline.prefix));
  const auto feed = fetched_feed(job, pipeline, feed_skips);
  if (!feed) return;
  report_dropped_entries(*feed, job, output.skips.with_prefix("[!] "));
  std::unique_ptr<db::GroupWriter> own_writer;
  if (!job.writer) own_writer = open_entry_writer(std::string(job.db_path));
  db::GroupWriter& writer = job.writer ? *job.writer : *own_writer;
  if (!connected(job, pipeline, writer, feed_skips)) return;
  db::WriterBatch units(writer);
  FeedRun run{.job = job,
              .pipeline = pipeline,
              .output = output,
              .source = source_of(*feed, job, pipeline),
              .units = units};
  try {
    run_entries(run, *feed);
  } catch (const std::exception&) {
    // The writer stopped: the database as a whole failed.
    record_failure(run, std::current_exception());
  }
  units.wait();
  if (own_writer) {
    try {
      own_writer->finish();
    } catch (const std::exception&) {
      // Its failure reached the entries it stopped.
    }
  }
  if (run.end) std::rethrow_exception(run.end);
}

}  // namespace zelvo::ingest
