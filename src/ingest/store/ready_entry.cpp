/*
 * Prepares feed entries for storage and then stores them on the writer's cached connection.
 * made_ready does the database-free work: it picks the link, fills the values, finds the
 * indicators and, when asked, the tags. store_ready_entry either refreshes the row stored under
 * that URL or inserts a new one, storing indicators only alongside content it wrote.
 * stored_item_tags then rereads the stored texts for the returned id and reuses the precomputed
 * tags when those texts are unchanged. The expected order is ready_entry, then store_ready_entry,
 * then stored_item_tags.
 */
#include "ingest/store/ready_entry.hpp"

#include "common/db/write_retry.hpp"
#include "ingest/feeds/entry_link.hpp"
#include "ingest/store/detail/item_rows.hpp"
#include "ingest/store/source_lookup.hpp"

namespace zelvo::ingest {
namespace {

using namespace detail;

// IFNULL turns NULL columns into "", so a missing summary compares as empty in stored_item_tags.
constexpr std::string_view kStoredTextsSql =
    "SELECT IFNULL(title,''), IFNULL(summary,''), IFNULL(content,'') FROM items WHERE id=?1";

std::optional<StoredItem> find_stored_item(db::CachedConnection& conn, std::string_view item_url) {
  auto row = conn.prepare_cached(kStoredItemSql);
  row->bind(1, item_url);
  // No row means no item has this URL yet, and the caller inserts one.
  if (!row->step()) return std::nullopt;
  return read_stored_item(*row);
}

std::int64_t insert_ready(db::CachedConnection& conn, std::string_view source,
                          std::string_view source_url, const config::SourceMetaMap& source_meta,
                          std::string_view now_text, const ReadyEntry& entry) {
  // The host key comes from the feed URL, else from the item URL, and may fall back to the last
  // two labels.
  const config::SourceMeta* meta =
      find_source_meta(source_meta, item_host_key(source_url, entry.item_url));
  // The metadata's publisher replaces the feed's source name; a missing country is stored as "".
  const std::string_view stored_source =
      meta && meta->publisher ? std::string_view(*meta->publisher) : source;
  const std::string country = meta && meta->country ? *meta->country : std::string();
  // bind_all fills the first nine parameters, and the content is bound at 10 separately. entry is
  // a reference held across run, so the content outlives the statement's execution.
  conn.prepare_cached(kInsertEntrySql)
      ->bind_all(stored_source, source_url, entry.item_url, entry.title, entry.author,
                 entry.published, now_text, country, confidence_word(meta))
      .bind_unowned(10, entry.content)
      .run();
  // The row id is read on the same connection right after the insert, so it is the id of this row.
  return conn.connection().last_insert_rowid();
}

}  // namespace

namespace {

// The tags are taken by value, so adding the side tags leaves the caller's copy unchanged.
extract::ItemTags with_side_tags(extract::ItemTags tags, const extract::ItemTags& side_tags) {
  tags.cves.insert(side_tags.cves.begin(), side_tags.cves.end());
  tags.families.insert(side_tags.families.begin(), side_tags.families.end());
  return tags;
}

// `searched` none: the content alone is searched.
std::optional<ReadyEntry> made_ready(const FeedEntry& entry, std::string content,
                                     std::optional<std::string_view> searched,
                                     std::string_view side_text, UtcTime now, bool with_tags) {
  auto item_url = choose_entry_link(entry);
  // An entry without a usable link is dropped here, before any other work.
  if (!item_url) return std::nullopt;
  ReadyEntry ready{.item_url = std::move(*item_url),
                   .title = entry.title.value_or(""),
                   .author = first_author(entry),
                   .published = published_text(entry, now),
                   .content = std::move(content)};
  const std::string_view text = searched.value_or(ready.content);
  // When the searched text is blank, indicators fall back to the entry's own carried text, so an
  // empty page still yields what the feed entry held.
  ready.iocs = is_blank(text) ? extract::find_storable_iocs(carried_text(entry))
                              : extract::find_storable_iocs(text);
  if (with_tags) {
    // The new item's tags mirror what stored_item_tags would read for a fresh row: the title, an
    // empty summary and the content, plus the side tags.
    if (!is_blank(side_text)) ready.side_tags = extract::find_item_tags(side_text);
    ready.new_item_tags = with_side_tags(
        extract::find_item_tags(extract::tagged_text(ready.title, "", ready.content)),
        ready.side_tags);
  }
  return ready;
}

}  // namespace

std::optional<ReadyEntry> ready_entry(const FeedEntry& entry, std::string content, UtcTime now,
                                      bool with_tags) {
  return made_ready(entry, std::move(content), std::nullopt, {}, now, with_tags);
}

std::optional<ReadyEntry> ready_entry(const FeedEntry& entry, std::string content,
                                      std::string_view searched, std::string_view side_text,
                                      UtcTime now, bool with_tags) {
  return made_ready(entry, std::move(content), searched, side_text, now, with_tags);
}

StoredEntry store_ready_entry(db::CachedConnection& conn, std::string_view source,
                              std::string_view source_url, const config::SourceMetaMap& meta,
                              UtcTime now, const ReadyEntry& entry) {
  const std::string now_text = format_rfc3339(now);
  StoredEntry stored;
  if (const auto found = find_stored_item(conn, entry.item_url)) {
    stored.item_id = found->id;
    // published_to_keep decides whether the entry's time replaces the stored one, per the rules in
    // the header.
    const auto published = published_to_keep(*found, source_url, entry.published, now);
    // Indicators are stored only when the content they were found in is written. Otherwise only
    // the published time is updated.
    if (takes_content(*found, entry.content)) {
      conn.prepare_cached(kUpdatePublishedAndContentSql)
          ->bind_all(published)
          .bind_unowned(2, entry.content)
          .bind(3, found->id)
          .run();
      stored.refused_iocs = extract::store_found_iocs(conn, found->id, entry.iocs, now_text);
    } else {
      conn.prepare_cached(kUpdatePublishedSql)->bind_all(published, found->id).run();
    }
    return stored;
  }
  // No row has this URL, so a new one is inserted and its indicators follow in the same
  // transaction.
  stored.item_id = insert_ready(conn, source, source_url, meta, now_text, entry);
  stored.inserted = true;
  stored.refused_iocs = extract::store_found_iocs(conn, stored.item_id, entry.iocs, now_text);
  return stored;
}

extract::ItemTags stored_item_tags(db::CachedConnection& conn, std::int64_t item_id,
                                   const ReadyEntry& entry) {
  auto row = conn.prepare_cached(kStoredTextsSql);
  row->bind(1, item_id);
  // An id with no row throws NoRowError instead of returning empty tags.
  if (!row->step()) throw db::NoRowError();
  const std::string title = row->column_text(0);
  const std::string summary = row->column_text(1);
  const std::string content = row->column_text(2);
  // Reuse is valid only when the stored texts equal the inputs new_item_tags were built from: the
  // title, "" as summary, and the content. A row that had a summary, or that kept older content,
  // is tagged afresh.
  if (entry.new_item_tags && summary.empty() && title == entry.title && content == entry.content) {
    return *entry.new_item_tags;
  }
  // Recomputed from what is stored, with the side tags added because they are never stored.
  return with_side_tags(extract::find_item_tags(extract::tagged_text(title, summary, content)),
                        entry.side_tags);
}

}  // namespace zelvo::ingest
