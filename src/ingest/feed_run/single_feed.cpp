#include "ingest/feed_run/single_feed.hpp"

#include <exception>
#include <optional>
#include <string>

#include "common/db/database.hpp"
#include "common/db/item_lookup.hpp"
#include "common/db/schema.hpp"
#include "common/text/text.hpp"
#include "extract/detection_rules.hpp"
#include "ingest/feeds/entry_link.hpp"
#include "ingest/feeds/feed_fetch.hpp"
#include "ingest/store/item_store.hpp"
#include "summarize/main_text.hpp"

namespace zelvo::ingest {
namespace {

// The run goes on without the schema batch: a database that lacks the tables
// fails at its first statement with a clear error.
void apply_schema_if_possible(db::Connection& conn) {
  try {
    db::ensure_schema(conn);
  } catch (const std::exception&) {
  }
}

std::optional<http::Response> fetch_page(const http::Client& client, const std::string& link,
                                         std::ostream& err) {
  try {
    http::Response response = client.get(link);
    if (response.is_success()) return response;
    err << "[!] bad status: " << link << " -> "
        << http::status_error(response.status(), link).what() << '\n';
  } catch (const std::exception& error) {
    err << "[!] fetch failed: " << link << " -> " << error.what() << '\n';
  }
  return std::nullopt;
}

// The page as text, or the empty text after reporting why there is none.
std::string fetch_page_text(const http::Client& client, const std::string& link,
                            std::ostream& err) {
  const auto response = fetch_page(client, link, err);
  if (!response) return {};
  try {
    return response->text();
  } catch (const std::exception& error) {
    err << "[!] read body failed: " << link << " -> " << error.what() << '\n';
    return {};
  }
}

// The link to fetch for `entry`, or none after reporting why it is skipped.
std::optional<std::string> usable_link(const FeedEntry& entry, std::string_view feed_url,
                                       std::ostream& err) {
  auto link = choose_entry_link(entry);
  if (!link) {
    err << "[!] entry without link in " << feed_url << '\n';
  } else if (link->find('|') != std::string::npos) {
    err << "[!] bad url candidate (has '|'): " << *link << "  feed=" << feed_url << '\n';
    link.reset();
  }
  return link;
}

// The main text of the entry's article, or none after reporting the skip.
std::optional<std::string> article_text(const http::Client& client, const std::string& link,
                                        std::ostream& err) {
  const std::string page = fetch_page_text(client, link, err);
  if (page.empty()) {
    err << "[!] empty html, skipping: " << link << '\n';
    return std::nullopt;
  }
  std::string text = summarize::html_to_main_text(page);
  if (text::trim(text).empty()) {
    err << "[!] no extractable content, skipping: " << link << '\n';
    return std::nullopt;
  }
  return text;
}

// The item's rules are stored together or not at all.
std::size_t store_detection_rules(db::Connection& conn, std::int64_t item_id,
                                  std::string_view text) {
  db::Transaction transaction(conn);
  const std::size_t added = extract::extract_detection_artifacts(conn, item_id, text);
  transaction.commit();
  return added;
}

struct FeedRun {
  const http::Client& client;
  std::string_view feed_url;
  std::string source;
  UtcTime now;
  db::Connection& conn;
  std::ostream& out;
  std::ostream& err;
};

void ingest_entry(const FeedRun& run, const FeedEntry& entry) {
  const auto link = usable_link(entry, run.feed_url, run.err);
  if (!link) return;
  const auto text = article_text(run.client, *link, run.err);
  if (!text) return;
  try {
    upsert_item(run.conn, run.source, run.feed_url, entry, {}, run.now, *text);
  } catch (const std::exception& error) {
    run.err << "[!] upsert failed: " << error.what() << '\n';
  }
  db::Statement lookup = run.conn.prepare(db::kItemIdByUrlSql);
  const std::int64_t item_id = query_item_id_for_single_feed(lookup, *link);
  const std::size_t added = store_detection_rules(run.conn, item_id, *text);
  if (added > 0) {
    run.out << "[ingest:url] extracted " << added << " detection artifacts for item_id=" << item_id
            << '\n';
  }
}

}  // namespace

void ingest_single_feed(const http::Client& client, std::string_view feed_url,
                        const std::filesystem::path& db_path, UtcTime now, std::ostream& out,
                        std::ostream& err) {
  const ParsedFeed feed = fetch_and_parse(client, feed_url);
  db::Connection conn = db::Connection::open(db_path);
  apply_schema_if_possible(conn);
  const FeedRun run{.client = client,
                    .feed_url = feed_url,
                    .source = feed.title.value_or(std::string(feed_url)),
                    .now = now,
                    .conn = conn,
                    .out = out,
                    .err = err};
  for (const FeedEntry& entry : feed.entries) ingest_entry(run, entry);
  out << "[+] Ingested: " << run.source << '\n';
}

}  // namespace zelvo::ingest
