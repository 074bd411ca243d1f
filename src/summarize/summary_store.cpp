/*
 * Reads stored items, summarises them and writes the summary column back, either as a batch over
 * pending items or for one item by id. Every text column goes through text_column, which repairs
 * it to valid UTF-8 before it is summarised. The batch runs its select and all its updates on the
 * caller's connection inside one transaction, and commits only once the select is exhausted. The
 * single-item path opens its own connection, loads the item, routes it through summarize_item and
 * updates the row outside any transaction.
 */
#include "summarize/summary_store.hpp"

#include <string>

#include "common/text/utf8.hpp"

namespace zelvo::summarize {
namespace {

constexpr std::string_view kPendingItems =
    "SELECT id, IFNULL(title,''), IFNULL(content,'')\n"
    "         FROM items\n"
    "         WHERE (summary IS NULL OR length(summary) < 40)\n"
    "           AND length(content) > 0\n"
    "         ORDER BY id DESC\n"
    "         LIMIT ?1";

constexpr std::string_view kItemForSummary =
    "SELECT IFNULL(title,''), IFNULL(item_url,''), IFNULL(content,'') FROM items WHERE id = ?1";

constexpr std::string_view kUpdateSummary = "UPDATE items SET summary = ?1 WHERE id = ?2";

// Repairs each column to valid UTF-8, so invalid bytes from the store never reach the summariser
// or a stored summary.
std::string text_column(const db::Statement& row, int column) {
  return text::to_valid_utf8(row.column_text(column));
}

}  // namespace

std::size_t summarize_pending_items(db::Connection& conn, const SummaryOptions& options,
                                    std::int64_t limit) {
  // The write lock is taken up front: a transaction that reads first and
  // upgrades later could fail at its first update when another process
  // wrote in between.
  db::Transaction transaction(conn);
  std::size_t stored = 0;
  {
    db::Statement pending = conn.prepare(kPendingItems);
    pending.bind(1, limit);
    db::Statement update = conn.prepare(kUpdateSummary);
    while (pending.step()) {
      const std::int64_t id = pending.column_int64(0);
      const std::string summary =
          summarize_text(text_column(pending, 1), text_column(pending, 2), options);
      // The limit here is in bytes, while the select tests SQLite's character length. A summary of
      // 13 three-byte characters is 39 bytes, so it is skipped and its item stays pending for the
      // next run.
      if (summary.size() < kMinBatchSummaryBytes) continue;
      update.bind_all(summary, id).run();
      // Reset lets the same prepared update be bound again for the next row.
      update.reset();
      ++stored;
    }
  }
  // Commits only after the loop. If anything above throws, this line is never reached.
  transaction.commit();
  return stored;
}

ItemForSummary load_item_for_summary(db::Connection& conn, std::int64_t id) {
  db::Statement row = conn.prepare(kItemForSummary);
  row.bind(1, id);
  if (!row.step()) throw db::NoRowError("no item with id " + std::to_string(id));
  return ItemForSummary{.title = text_column(row, 0),
                        .item_url = text_column(row, 1),
                        .content = text_column(row, 2)};
}

int update_item_summary(db::Connection& conn, std::string_view summary, std::int64_t id) {
  return conn.prepare(kUpdateSummary).bind_all(summary, id).run();
}

void summarize_one_item(const std::filesystem::path& db_path, std::int64_t id) {
  db::Connection conn = db::Connection::open(db_path);
  const ItemForSummary item = load_item_for_summary(conn, id);
  // Uses default options and stores the result even when it is empty, unlike the batch.
  update_item_summary(conn, summarize_item(item, SummaryOptions{}), id);
}

}  // namespace zelvo::summarize
