#include "ingest/feed_run/detail/feed_pipeline.hpp"

#include <fmt/format.h>

#include <exception>
#include <optional>

#include "common/core/byte_budget.hpp"
#include "common/core/errors.hpp"
#include "common/core/runtime.hpp"
#include "common/db/database.hpp"
#include "common/db/item_lookup.hpp"
#include "common/db/schema.hpp"
#include "common/db/write_retry.hpp"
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
#include "ingest/store/item_store.hpp"
#include "summarize/main_text.hpp"

namespace zelvo::ingest {
namespace {

// Everything one run holds while it walks the entries of its feed.
struct FeedRun {
  const FeedJob& job;
  const FeedPipeline& pipeline;
  LineWriter& progress;
  SkipReporter feed_skips;  // lines start with the pipeline's prefix
  SkipReporter warnings;    // "[!] " lines of one entry
  SkipReporter rule_skips;  // "[rules] " lines
  std::string source;
  db::Connection& conn;
};

// A failure of the database as a whole, which ends the job instead of
// skipping one entry.
bool is_database_failure(const std::exception& error) {
  const auto* db_error = dynamic_cast<const db::Error*>(&error);
  return db_error != nullptr && db::is_database_failure(*db_error);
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
std::optional<std::string> usable_link(const FeedRun& run, const FeedEntry& entry) {
  auto link = choose_entry_link(entry);
  const std::string feed_url(run.job.feed_url);
  if (!link) {
    run.warnings.report("entry without link", "entry without link in " + feed_url);
  } else if (run.pipeline.reject_piped_links && link->find('|') != std::string::npos) {
    run.warnings.report("bad url candidate",
                        "bad url candidate (has '|'): " + *link + "  feed=" + feed_url);
    link.reset();
  }
  return link;
}

std::optional<std::string> fetch_page(const FeedRun& run, const std::string& link, const Url* url) {
  if (run.pipeline.page_route == PageRoute::once) {
    return fetch_page_once(run.job.client, link, run.warnings);
  }
  const std::string host(url ? url->hostname() : std::string_view());
  return fetch_entry_page(run.job.client, link, host, run.warnings);
}

// The text to store, or none after reporting why the entry is skipped.
std::optional<std::string> entry_text(const FeedRun& run, const std::string& link, const Url* url,
                                      const std::string& page) {
  if (run.pipeline.text_rule == TextRule::article) {
    return build_article_text({.client = run.job.client,
                               .link = url,
                               .page_html = page,
                               .selector_second_pass = run.pipeline.window != nullptr});
  }
  std::string text = summarize::html_to_main_text(page);
  if (text::trim(text).empty()) {
    run.warnings.report("no extractable content", "no extractable content, skipping: " + link);
    return std::nullopt;
  }
  return text;
}

// A failed store of this entry is reported; the look-up that follows decides
// what happens.
void store_item(const FeedRun& run, const FeedEntry& entry, const std::string& text) {
  try {
    db::retry_while_busy([&] {
      upsert_item(run.conn, run.source, run.job.feed_url, entry, run.job.source_meta, run.job.now,
                  text);
    });
  } catch (const std::exception& error) {
    if (is_database_failure(error)) throw;
    run.feed_skips.report("upsert failed", std::string("upsert failed: ") + error.what());
  }
}

std::optional<std::int64_t> stored_item_id(const FeedRun& run, const std::string& link) {
  try {
    return db::find_item_id_by_url(run.conn, link);
  } catch (const std::exception& error) {
    if (run.pipeline.failures_end_run || is_database_failure(error)) throw;
    return std::nullopt;
  }
}

// Runs the CVE and malware-family tagging of the item on the blocking pool,
// waits for it and drops its outcome: tagging never stops an entry, unless
// the database as a whole failed.
void tag_item(std::string_view db_path, std::int64_t item_id) {
  try {
    Runtime::current()
        .spawn_blocking([path = std::string(db_path), item_id] {
          db::retry_while_busy([&] { extract::run_item_tagging_blocking(path, item_id); });
        })
        .get();
  } catch (const std::exception& error) {
    if (is_database_failure(error)) throw;
  } catch (...) {
  }
}

std::size_t extract_rules(const FeedRun& run, std::int64_t item_id, const std::string& text) {
  if (!run.pipeline.failures_end_run) {
    return extract::extract_detection_artifacts(run.conn, item_id, text);
  }
  db::Transaction transaction(run.conn);
  const std::size_t added = extract::extract_detection_artifacts(run.conn, item_id, text);
  transaction.commit();
  return added;
}

void store_rules(const FeedRun& run, std::int64_t item_id, const std::string& text) {
  std::size_t added = 0;
  try {
    added = db::retry_while_busy([&] { return extract_rules(run, item_id, text); });
  } catch (const std::exception& error) {
    if (run.pipeline.failures_end_run || is_database_failure(error)) throw;
    run.rule_skips.report(
        "rule extraction failed",
        std::string(run.pipeline.rules_failure) + std::to_string(item_id) + ": " + error.what());
    return;
  }
  if (added > 0) {
    run.progress.line(fmt::format(fmt::runtime(run.pipeline.rules_added), fmt::arg("id", item_id),
                                  fmt::arg("added", added)));
  }
}

// Pages are parsed from their first 16 MiB only (html::ParseLimits); what
// lies beyond, indicators included, is not stored, so the cut is said.
void report_cut_page(const FeedRun& run, const std::string& link, const std::string& page) {
  const std::size_t parsed_bytes = html::ParseLimits{}.max_input_bytes;
  if (page.size() <= parsed_bytes) return;
  run.warnings.report("page cut",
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

void ingest_entry(const FeedRun& run, const FeedEntry& entry) {
  if (outside_window(entry, run.pipeline.window)) return;
  const auto link = usable_link(run, entry);
  if (!link) return;
  const auto url = Url::parse(*link);
  const Url* parsed = url ? &*url : nullptr;
  auto page = fetch_page(run, *link, parsed);
  if (!page) return;
  const bool large_page = page->size() >= kLargePageBytes;
  std::optional<ByteBudget::Lease> page_bytes(page_budget().take(page->size()));
  report_cut_page(run, *link, *page);
  const auto text = entry_text(run, *link, parsed, *page);
  page.reset();  // the text is what is stored: the page is not held beside it
  page_bytes.reset();
  if (large_page) platform::return_free_memory();
  if (!text) return;
  store_item(run, entry, *text);
  const auto item_id = stored_item_id(run, *link);
  if (!item_id) return;
  if (run.pipeline.tag_items) tag_item(run.job.db_path, *item_id);
  store_rules(run, *item_id, *text);
}

std::optional<ParsedFeed> fetched_feed(const FeedJob& job, const FeedPipeline& pipeline,
                                       const SkipReporter& feed_skips) {
  try {
    auto feed = fetch_and_parse(job.client, job.feed_url);
    if (job.reads) job.reads->read();
    return feed;
  } catch (const std::exception& error) {
    if (job.reads) job.reads->failed(error);
    if (pipeline.failures_end_run) throw;
    feed_skips.report("feed unreadable", "fetch_and_parse failed for " + std::string(job.feed_url) +
                                             ": " + error_summary(error));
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

std::optional<db::Connection> opened_database(const FeedJob& job, const FeedPipeline& pipeline,
                                              const SkipReporter& feed_skips) {
  try {
    return db::Connection::open(std::string(job.db_path));
  } catch (const std::exception& error) {
    if (pipeline.failures_end_run) throw;
    feed_skips.report("database unopenable",
                      "SQLite open failed for " + std::string(job.db_path) + ": " + error.what());
    if (job.store_failure && is_database_failure(error)) {
      job.store_failure->record(std::current_exception());
    }
    return std::nullopt;
  }
}

// The start-up created the schema; a failure here shows up in the writes.
void apply_schema_if_possible(db::Connection& conn) {
  try {
    db::ensure_schema(conn);
  } catch (const std::exception&) {
  }
}

std::string source_of(const ParsedFeed& feed, const FeedJob& job, const FeedPipeline& pipeline) {
  if (!pipeline.magazine_source) return feed.title.value_or(std::string(job.feed_url));
  const auto& hosts = ingest_hosts();
  return feed_source(feed.title, job.feed_url, hosts.magazine_host_suffix,
                     hosts.magazine_source_name);
}

}  // namespace

void run_feed_pipeline(const FeedJob& job, const FeedPipeline& pipeline, FeedOutput output) {
  const SkipReporter feed_skips = output.skips.with_prefix(std::string(pipeline.prefix));
  const auto feed = fetched_feed(job, pipeline, feed_skips);
  if (!feed) return;
  report_dropped_entries(*feed, job, output.skips.with_prefix("[!] "));
  auto conn = opened_database(job, pipeline, feed_skips);
  if (!conn) return;
  apply_schema_if_possible(*conn);
  const FeedRun run{.job = job,
                    .pipeline = pipeline,
                    .progress = output.progress,
                    .feed_skips = feed_skips,
                    .warnings = output.skips.with_prefix("[!] "),
                    .rule_skips = output.skips.with_prefix("[rules] "),
                    .source = source_of(*feed, job, pipeline),
                    .conn = *conn};
  for (const FeedEntry& entry : feed->entries) {
    // Another job found the database unusable: this one stops too.
    if (job.store_failure && job.store_failure->happened()) return;
    try {
      ingest_entry(run, entry);
    } catch (const std::exception& error) {
      if (is_database_failure(error) && job.store_failure) {
        job.store_failure->record(std::current_exception());
        return;
      }
      // Steps that report their own failures do not throw; anything else
      // skips this entry only, unless failures end the run.
      if (pipeline.failures_end_run || is_database_failure(error)) throw;
      feed_skips.report("entry failed",
                        "entry skipped in " + std::string(job.feed_url) + ": " + error.what());
    }
  }
  output.progress.line(std::string(pipeline.closing) + run.source);
}

}  // namespace zelvo::ingest
