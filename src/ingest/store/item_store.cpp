#include "ingest/store/item_store.hpp"

#include <cstdint>
#include <exception>

#include "common/text/text.hpp"
#include "extract/text_iocs.hpp"
#include "ingest/feeds/entry_link.hpp"
#include "ingest/store/detail/item_rows.hpp"
#include "ingest/store/source_lookup.hpp"

namespace zelvo::ingest {
namespace {

using namespace detail;

constexpr std::string_view kUpsertPageSql =
    "INSERT INTO items(\n"
    "            source, source_url, item_url, title, author,\n"
    "            published_at, first_seen_at, is_junk, content\n"
    "         )\n"
    "         VALUES(?1,?2,?3,?4,?5,?6,?7,0,?8)\n"
    "         ON CONFLICT(item_url) DO UPDATE SET\n"
    "            title=excluded.title,\n"
    "            author=excluded.author,\n"
    "            published_at=COALESCE(excluded.published_at, items.published_at),\n"
    "            content=CASE WHEN ?9 THEN items.content ELSE excluded.content END";

std::optional<StoredItem> find_stored_item(db::Connection& conn, std::string_view item_url) {
  db::Statement statement = conn.prepare(kStoredItemSql);
  statement.bind_all(item_url);
  if (!statement.step()) return std::nullopt;
  return read_stored_item(statement);
}

// Indicator extraction never fails or undoes the item it belongs to.
void store_iocs_of(db::Connection& conn, std::int64_t item_id, std::string_view text,
                   std::string_view first_seen_at) {
  try {
    extract::extract_and_store_iocs(conn, item_id, text, first_seen_at);
  } catch (const std::exception&) {
  }
}

void refresh_item(db::Connection& conn, const StoredItem& stored,
                  const std::optional<std::string>& published, std::string_view content,
                  std::string_view now_text) {
  if (takes_content(stored, content)) {
    conn.prepare(kUpdatePublishedAndContentSql).bind_all(published, content, stored.id).run();
    store_iocs_of(conn, stored.id, content, now_text);
  } else {
    conn.prepare(kUpdatePublishedSql).bind_all(published, stored.id).run();
  }
}

// The indicators a new item gets: those of its content, else of what the
// entry itself carries.
void store_new_item_iocs(db::Connection& conn, std::int64_t item_id, const FeedEntry& entry,
                         std::string_view content, std::string_view first_seen_at) {
  if (!is_blank(content)) return store_iocs_of(conn, item_id, content, first_seen_at);
  store_iocs_of(conn, item_id, carried_text(entry), first_seen_at);
}

void insert_item(db::Connection& conn, std::string_view source, std::string_view source_url,
                 const std::string& item_url, const FeedEntry& entry,
                 const config::SourceMetaMap& source_meta, UtcTime now, std::string_view content,
                 std::string_view now_text) {
  const config::SourceMeta* meta =
      find_source_meta(source_meta, item_host_key(source_url, item_url));
  const std::string stored_source =
      meta && meta->publisher ? *meta->publisher : std::string(source);
  const std::string country = meta && meta->country ? *meta->country : std::string();
  conn.prepare(kInsertEntrySql)
      .bind_all(stored_source, source_url, item_url, entry.title.value_or(""), first_author(entry),
                published_text(entry, now), now_text, country, confidence_word(meta), content)
      .run();
  store_new_item_iocs(conn, conn.last_insert_rowid(), entry, content, now_text);
}

}  // namespace

void upsert_item(db::Connection& conn, std::string_view source, std::string_view source_url,
                 const FeedEntry& entry, const config::SourceMetaMap& source_meta, UtcTime now,
                 std::string_view content) {
  const auto item_url = choose_entry_link(entry);
  if (!item_url) return;
  const std::string now_text = format_rfc3339(now);
  // The lookup and the write form one write transaction, so two writers of
  // the same new URL cannot both miss the row and collide on its unique key.
  db::Transaction transaction(conn);
  if (const auto stored = find_stored_item(conn, *item_url)) {
    const auto published = published_to_keep(*stored, source_url, published_text(entry, now), now);
    refresh_item(conn, *stored, published, content, now_text);
  } else {
    insert_item(conn, source, source_url, *item_url, entry, source_meta, now, content, now_text);
  }
  transaction.commit();
}

void insert_feed_item(db::Connection& conn, std::string_view source, std::string_view source_url,
                      std::string_view item_url, const std::optional<std::string>& title,
                      const std::optional<std::string>& author,
                      const std::optional<UtcTime>& published, UtcTime now,
                      std::string_view content) {
  db::Transaction transaction(conn);
  insert_feed_item_in_transaction(conn, source, source_url, item_url, title, author, published,
                                  now, content);
  transaction.commit();
}

void insert_feed_item_in_transaction(db::Connection& conn, std::string_view source,
                                     std::string_view source_url, std::string_view item_url,
                                     const std::optional<std::string>& title,
                                     const std::optional<std::string>& author,
                                     const std::optional<UtcTime>& published, UtcTime now,
                                     std::string_view content) {
  const std::optional<std::string> published_at =
      published ? std::optional(format_rfc3339(*published)) : std::nullopt;
  conn.prepare(kUpsertPageSql)
      .bind_all(source, source_url, item_url, text::trim(title.value_or("")),
                text::trim(author.value_or("")), published_at, format_rfc3339(now), content,
                is_blank(content))
      .run();
}

}  // namespace zelvo::ingest
