/*
 * Writes one fetched page or report into `items` with a single upsert keyed on item_url.
 * insert_feed_item wraps that upsert in its own transaction, while insert_feed_item_in_transaction
 * runs it inside whatever transaction the caller holds. The statement is prepared again on every
 * call.
 */
#include "ingest/store/item_store.hpp"

#include "common/text/text.hpp"
#include "ingest/store/detail/item_rows.hpp"

namespace zelvo::ingest {
namespace {

using namespace detail;

// ?9 is the blank-content flag: when it is true, a conflicting row keeps its stored content. A
// NULL published time keeps the stored one through COALESCE. On conflict, source, source_url,
// first_seen_at and is_junk are left untouched, and a new row always starts with is_junk 0.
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

}  // namespace

void insert_feed_item(db::Connection& conn, std::string_view source, std::string_view source_url,
                      std::string_view item_url, const std::optional<std::string>& title,
                      const std::optional<std::string>& author,
                      const std::optional<UtcTime>& published, UtcTime now,
                      std::string_view content) {
  // commit is reached only when the upsert returns, so a throwing upsert never commits.
  db::Transaction transaction(conn);
  insert_feed_item_in_transaction(conn, source, source_url, item_url, title, author, published, now,
                                  content);
  transaction.commit();
}

void insert_feed_item_in_transaction(db::Connection& conn, std::string_view source,
                                     std::string_view source_url, std::string_view item_url,
                                     const std::optional<std::string>& title,
                                     const std::optional<std::string>& author,
                                     const std::optional<UtcTime>& published, UtcTime now,
                                     std::string_view content) {
  // An absent published time binds NULL, and that lets the COALESCE in the upsert keep an earlier
  // stored time.
  const std::optional<std::string> published_at =
      published ? std::optional(format_rfc3339(*published)) : std::nullopt;
  // The nine values fill ?1 to ?9 in order. Title and author become "" when absent and are
  // trimmed, and ?9 is true only for blank content.
  conn.prepare(kUpsertPageSql)
      .bind_all(source, source_url, item_url, text::trim(title.value_or("")),
                text::trim(author.value_or("")), published_at, format_rfc3339(now), content,
                is_blank(content))
      .run();
}

}  // namespace zelvo::ingest
