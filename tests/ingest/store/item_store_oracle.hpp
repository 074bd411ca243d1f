#pragma once
// The oracle of the feed-entry store: one entry stored alone, in a write
// transaction of its own, with plain statements and indicator extraction on
// the spot. This is how each feed task stored its entries before the run had
// one writer; the writer's store of ready entries (ready_entry.hpp) must leave
// exactly the same rows, so the tests store every case both ways, and the
// benchmarks time it as the commit-per-article pattern.
//
// Stores one feed entry under its item URL, the link choose_entry_link()
// picks (an entry without one is not stored). A new row gets source (the
// metadata's publisher, else `source`), `source_url`, title, first author,
// published time (the entry's published, else updated, else `now`), `now` as
// first-seen time, country and confidence from the source metadata of the
// feed's host, and `content`; its indicators are extracted from `content`, or
// from the entry's title, summary and body when `content` is blank. An
// existing row takes the entry's published time only when it is earlier and
// the row was stored from the same `source_url`; when its content is shorter
// than 400 characters and `content` is not blank, it takes `content` and its
// indicators. A failed indicator extraction does not undo the item. Throws
// db::Error.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "common/config/config_files.hpp"
#include "common/db/database.hpp"
#include "common/time/time_text.hpp"
#include "extract/text_iocs.hpp"
#include "ingest/feeds/entry_link.hpp"
#include "ingest/feeds/feed.hpp"
#include "ingest/store/detail/item_rows.hpp"
#include "ingest/store/source_lookup.hpp"

namespace zelvo::testing::item_store_oracle {

inline void store_iocs_of(db::Connection& conn, std::int64_t item_id, std::string_view text,
                          std::string_view first_seen_at) {
  try {
    extract::extract_and_store_iocs(conn, item_id, text, first_seen_at);
  } catch (const std::exception&) {
  }
}

inline std::optional<ingest::detail::StoredItem> find_stored_item(db::Connection& conn,
                                                                  std::string_view item_url) {
  db::Statement statement = conn.prepare(ingest::detail::kStoredItemSql);
  statement.bind_all(item_url);
  if (!statement.step()) return std::nullopt;
  return ingest::detail::read_stored_item(statement);
}

inline void refresh_item(db::Connection& conn, const ingest::detail::StoredItem& stored,
                         const std::optional<std::string>& published, std::string_view content,
                         std::string_view now_text) {
  using namespace ingest::detail;
  if (takes_content(stored, content)) {
    conn.prepare(kUpdatePublishedAndContentSql).bind_all(published, content, stored.id).run();
    store_iocs_of(conn, stored.id, content, now_text);
  } else {
    conn.prepare(kUpdatePublishedSql).bind_all(published, stored.id).run();
  }
}

inline void insert_item(db::Connection& conn, std::string_view source, std::string_view source_url,
                        const std::string& item_url, const ingest::FeedEntry& entry,
                        const config::SourceMetaMap& source_meta, UtcTime now,
                        std::string_view content, std::string_view now_text) {
  using namespace ingest;
  using namespace ingest::detail;
  const config::SourceMeta* meta =
      find_source_meta(source_meta, item_host_key(source_url, item_url));
  const std::string stored_source =
      meta && meta->publisher ? *meta->publisher : std::string(source);
  const std::string country = meta && meta->country ? *meta->country : std::string();
  conn.prepare(kInsertEntrySql)
      .bind_all(stored_source, source_url, item_url, entry.title.value_or(""), first_author(entry),
                published_text(entry, now), now_text, country, confidence_word(meta), content)
      .run();
  const std::int64_t item_id = conn.last_insert_rowid();
  store_iocs_of(conn, item_id, is_blank(content) ? carried_text(entry) : std::string(content),
                now_text);
}

}  // namespace zelvo::testing::item_store_oracle

namespace zelvo::testing {

inline void upsert_item(db::Connection& conn, std::string_view source, std::string_view source_url,
                        const ingest::FeedEntry& entry, const config::SourceMetaMap& source_meta,
                        UtcTime now, std::string_view content) {
  using namespace ingest::detail;
  const auto item_url = ingest::choose_entry_link(entry);
  if (!item_url) return;
  const std::string now_text = format_rfc3339(now);
  db::Transaction transaction(conn);
  if (const auto stored = item_store_oracle::find_stored_item(conn, *item_url)) {
    const auto published = published_to_keep(*stored, source_url, published_text(entry, now), now);
    item_store_oracle::refresh_item(conn, *stored, published, content, now_text);
  } else {
    item_store_oracle::insert_item(conn, source, source_url, *item_url, entry, source_meta, now,
                                   content, now_text);
  }
  transaction.commit();
}

}  // namespace zelvo::testing
