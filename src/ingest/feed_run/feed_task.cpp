#include "ingest/feed_run/feed_task.hpp"

#include <optional>
#include <string_view>

#include "common/core/runtime.hpp"
#include "common/db/database.hpp"
#include "common/db/item_lookup.hpp"
#include "common/db/schema.hpp"
#include "common/url/url.hpp"
#include "extract/cve_family_tagging.hpp"
#include "extract/detection_rules.hpp"
#include "ingest/article/article_text.hpp"
#include "ingest/feed_run/entry_page.hpp"
#include "ingest/feeds/entry_link.hpp"
#include "ingest/feeds/feed_fetch.hpp"
#include "ingest/fetch/ingest_settings.hpp"
#include "ingest/store/item_store.hpp"

namespace zelvo::ingest {
namespace {

// What differs between the task of `ingest` and that of `ingest-yesterday-only`.
struct TaskKind {
  std::string_view prefix;         // "[ingest-all] " or "[ingest] "
  std::string_view rules_failure;  // the start of the rule-extraction failure line
  const TimeWindow* window;        // entries outside are passed over; none: all entries
};

constexpr std::string_view kAllPrefix = "[ingest-all] ";
constexpr std::string_view kWindowedPrefix = "[ingest] ";

// Everything one task holds while it walks the entries of its feed.
struct FeedTask {
  const FeedTaskInput& input;
  const TaskKind& kind;
  FeedLog& log;
  std::string source;
  db::Connection& conn;
};

std::optional<UtcTime> entry_time(const FeedEntry& entry) {
  return entry.published ? entry.published : entry.updated;
}

bool outside_window(const FeedEntry& entry, const TimeWindow* window) {
  if (window == nullptr) return false;
  const auto time = entry_time(entry);
  return !time || !window->contains(*time);
}

// Runs the CVE and malware-family tagging of the item on the blocking pool,
// waits for it and drops its outcome: tagging never stops an entry.
void tag_item(const std::string& db_path, std::int64_t item_id) {
  try {
    Runtime::current()
        .spawn_blocking(
            [db_path, item_id] { extract::run_item_tagging_blocking(db_path, item_id); })
        .get();
  } catch (...) {
  }
}

void store_rules(FeedTask& task, std::int64_t item_id, const std::string& text) {
  try {
    const std::size_t added = extract::extract_detection_artifacts(task.conn, item_id, text);
    if (added > 0) {
      task.log.out_line("[rules] item_id=" + std::to_string(item_id) +
                        " added=" + std::to_string(added));
    }
  } catch (const std::exception& error) {
    task.log.err_line(std::string(task.kind.rules_failure) + std::to_string(item_id) + ": " +
                      error.what());
  }
}

void ingest_entry(FeedTask& task, const FeedEntry& entry) {
  if (outside_window(entry, task.kind.window)) return;
  const auto link = choose_entry_link(entry);
  if (!link) {
    task.log.err_line("[!] entry without link in " + task.input.feed_url);
    return;
  }
  const auto url = Url::parse(*link);
  const std::string host(url ? url->hostname() : std::string_view());
  const auto page = fetch_entry_page(*task.input.client, *link, host, task.log);
  if (!page) return;

  const std::string text =
      build_article_text({.client = *task.input.client,
                          .link = url ? &*url : nullptr,
                          .page_html = *page,
                          .selector_second_pass = task.kind.window != nullptr});

  try {
    upsert_item(task.conn, task.source, task.input.feed_url, entry, task.input.source_meta,
                task.input.now, text);
  } catch (const std::exception& error) {
    task.log.err_line(std::string(task.kind.prefix) + "upsert failed: " + error.what());
  }
  const auto item_id = find_item_id(task.conn, *link);
  if (!item_id) return;
  tag_item(task.input.db_path, *item_id);
  store_rules(task, *item_id, text);
}

void run_feed_task(const FeedTaskInput& input, const TaskKind& kind, FeedLog& log) {
  const std::string prefix(kind.prefix);
  std::optional<ParsedFeed> feed;
  try {
    feed.emplace(fetch_and_parse(*input.client, input.feed_url));
  } catch (const std::exception& error) {
    log.err_line(prefix + "fetch_and_parse failed for " + input.feed_url + ": " + error.what());
    return;
  }
  const auto& hosts = ingest_hosts();
  std::string source = feed_source(feed->title, input.feed_url, hosts.magazine_host_suffix,
                                   hosts.magazine_source_name);
  std::optional<db::Connection> conn;
  try {
    conn.emplace(db::Connection::open(input.db_path));
  } catch (const std::exception& error) {
    log.err_line(prefix + "SQLite open failed for " + input.db_path + ": " + error.what());
    return;
  }
  try {
    db::ensure_schema(*conn);
  } catch (const std::exception&) {
    // The start-up created the schema; a failure here shows up in the writes.
  }
  FeedTask task{
      .input = input, .kind = kind, .log = log, .source = std::move(source), .conn = *conn};
  for (const auto& entry : feed->entries) {
    try {
      ingest_entry(task, entry);
    } catch (const std::exception& error) {
      // Steps that report their own failures do not throw; anything else
      // skips this entry only.
      log.err_line(prefix + "entry skipped in " + input.feed_url + ": " + error.what());
    }
  }
  log.out_line(prefix + task.source);
}

}  // namespace

std::string feed_source(const std::optional<std::string>& title, std::string_view feed_url,
                        std::string_view magazine_suffix, std::string_view magazine_name) {
  std::string source = title ? *title : std::string(feed_url);
  if (source.size() < 4 || !source.starts_with("http")) return source;
  auto url = Url::parse(source);
  if (!url) url = Url::parse(feed_url);
  if (url && url->host() && url->hostname().ends_with(magazine_suffix)) {
    return std::string(magazine_name);
  }
  return source;
}

void ingest_one_feed(const FeedTaskInput& input, FeedLog& log) {
  run_feed_task(input,
                {.prefix = kAllPrefix,
                 .rules_failure = "[rules] extraction failed item_id=",
                 .window = nullptr},
                log);
}

void ingest_one_feed_windowed(const FeedTaskInput& input, const TimeWindow& window, FeedLog& log) {
  run_feed_task(input,
                {.prefix = kWindowedPrefix,
                 .rules_failure = "[rules] extract failed item_id=",
                 .window = &window},
                log);
}

}  // namespace zelvo::ingest
