#pragma once
// The rows of `items` that the item store writes from feed entries: their
// SQL and the rules that pick each value, for the writer's store of ready
// entries.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/db/database.hpp"
#include "common/time/time_text.hpp"
#include "ingest/feeds/feed.hpp"

namespace zelvo::ingest::detail {

// Stored content shorter than this many characters is replaced by new text.
inline constexpr std::int64_t kKeptContentChars = 400;

inline constexpr std::string_view kStoredItemSql =
    "SELECT id, published_at, COALESCE(length(content),0), source_url\n"
    "             FROM items WHERE item_url=?1";

inline constexpr std::string_view kInsertEntrySql =
    "INSERT INTO items(\n"
    "            source, source_url, item_url, title, author,\n"
    "            published_at, first_seen_at, is_junk, country, confidence, content\n"
    "         )\n"
    "         VALUES(?1,?2,?3,?4,?5,?6,?7,0,?8,?9,?10)\n";

inline constexpr std::string_view kUpdatePublishedAndContentSql =
    "UPDATE items\n"
    "                   SET published_at=?1,\n"
    "                       content=?2\n"
    "                 WHERE id=?3";

inline constexpr std::string_view kUpdatePublishedSql =
    "UPDATE items SET published_at=?1 WHERE id=?2";

bool is_blank(std::string_view text);

struct StoredItem {
  std::int64_t id;
  std::optional<std::string> published_at;
  std::int64_t content_chars;
  std::optional<std::string> source_url;
};

// The stored item of a kStoredItemSql row the statement stands on.
StoredItem read_stored_item(const db::Statement& row);

// Whether a refreshed item takes the new content.
bool takes_content(const StoredItem& stored, std::string_view content);

// The published time never moves later: the fresh text replaces the stored
// one only when it is strictly earlier, and only when it comes from the feed
// that stored the item. Another feed listing the same link cannot age it (a
// feed dating other feeds' links 1970 would otherwise have them deleted by
// the next retention run). A stored text that is not RFC 3339 counts as `now`.
std::optional<std::string> published_to_keep(const StoredItem& stored, std::string_view source_url,
                                             const std::string& fresh, UtcTime now);

std::string published_text(const FeedEntry& entry, UtcTime now);

std::optional<std::string> first_author(const FeedEntry& entry);

// What a new item's indicators are taken from when its content is blank.
std::string carried_text(const FeedEntry& entry);

}  // namespace zelvo::ingest::detail
