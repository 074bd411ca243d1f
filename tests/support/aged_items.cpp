/*
 * Fills a database with items of mixed ages for retention runs, storing each item's two indicators
 * right after it, all inside one transaction.
 */
#include "support/aged_items.hpp"

#include <chrono>
#include <string>

#include "common/time/time_text.hpp"

namespace zelvo::testing {

void store_aged_items(db::Connection& conn, int count, std::string_view source) {
  db::Transaction transaction(conn);
  auto item = conn.prepare(
      "INSERT INTO items(source, source_url, item_url, published_at, first_seen_at) "
      "VALUES (?1, 'file://' || ?1, ?2, ?3, ?3)");
  auto ioc = conn.prepare("INSERT INTO iocs(item_id, type, value) VALUES (?1, 'ip', ?2)");
  const auto now = utc_now();
  const std::string prefix = "https://" + std::string(source) + ".example/";
  for (int i = 0; i < count; ++i) {
    // i = 0, 1, 2 and 3 give 40, 10, 40 and 1 days; both timestamps get the same value.
    const int days = i % 2 == 0 ? 40 : (i % 4 == 1 ? 10 : 1);
    item.reset();
    item.bind_all(source, prefix + std::to_string(i),
                  format_rfc3339(now - std::chrono::hours(24) * days))
        .run();
    // Read straight after the item insert, before the indicator inserts change the last row id.
    const std::int64_t item_id = conn.last_insert_rowid();
    for (const char* value : {"192.0.2.1", "192.0.2.2"}) {
      ioc.reset();
      ioc.bind_all(item_id, value).run();
    }
  }
  transaction.commit();
}

}  // namespace zelvo::testing
