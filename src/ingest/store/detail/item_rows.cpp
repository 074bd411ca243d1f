/*
 * Small rules that pick the values of feed-entry item rows, covering the blank-content test, the
 * earliest-wins published time, the published fallbacks, the first author and the text indicators
 * are taken from.
 */
#include "ingest/store/detail/item_rows.hpp"

#include "common/text/text.hpp"

namespace zelvo::ingest::detail {
namespace {

// Text that is not RFC 3339 compares as `now`.
UtcTime instant_or_now(std::string_view text, UtcTime now) {
  return parse_rfc3339(text).value_or(now);
}

}  // namespace

bool is_blank(std::string_view text) { return text::trim(text).empty(); }

StoredItem read_stored_item(const db::Statement& row) {
  return StoredItem{row.column_int64(0), row.column_optional_text(1), row.column_int64(2),
                    row.column_optional_text(3)};
}

// A stored content of 120 characters is replaced by new non-blank text, but one of 400 characters
// or more is kept.
bool takes_content(const StoredItem& stored, std::string_view content) {
  return stored.content_chars < kKeptContentChars && !is_blank(content);
}

std::optional<std::string> published_to_keep(const StoredItem& stored, std::string_view source_url,
                                             const std::string& fresh, UtcTime now) {
  if (stored.source_url != source_url) return stored.published_at;
  if (!stored.published_at) return fresh;
  // Equal instants keep the stored text, so only a strictly earlier fresh time replaces it.
  return instant_or_now(fresh, now) < instant_or_now(*stored.published_at, now)
             ? fresh
             : *stored.published_at;
}

// The order of preference is the published time, then the updated time, then `now`.
std::string published_text(const FeedEntry& entry, UtcTime now) {
  if (entry.published) return format_rfc3339(*entry.published);
  if (entry.updated) return format_rfc3339(*entry.updated);
  return format_rfc3339(now);
}

std::optional<std::string> first_author(const FeedEntry& entry) {
  if (entry.authors.empty()) return std::nullopt;
  return entry.authors.front().name;
}

std::string carried_text(const FeedEntry& entry) {
  // Missing parts count as empty, so the three parts always end up joined by two newlines.
  return entry.title.value_or("") + "\n" + entry.summary.value_or("") + "\n" +
         entry.content.value_or("");
}

}  // namespace zelvo::ingest::detail
