/*
 * Checks each parsed indicator with indicator_refusal, reports a refused one to `skips` and skips
 * it, and inserts the rest through kInsertIocSql inside one transaction that commits only after
 * the loop.
 */
#include "extract/ioc_store.hpp"

#include "extract/indicator_check.hpp"

namespace zelvo::extract {

std::size_t store_iocs(db::Connection& conn, std::int64_t item_id,
                       const std::vector<ParsedIoc>& iocs, std::string_view now_text,
                       const SkipReporter& skips) {
  if (iocs.empty()) return 0;
  db::Transaction transaction(conn);
  db::Statement insert = conn.prepare(kInsertIocSql);
  std::size_t inserted = 0;
  for (const ParsedIoc& ioc : iocs) {
    if (auto refusal = indicator_refusal(ioc.type, ioc.value)) {
      skips.report(kRefusedIndicatorKind, refused_indicator_line(ioc.type, ioc.value, *refusal));
      continue;
    }
    // Reset before each bind so the one prepared statement can run again; both time parameters get
    // now_text, and an ignored repeat counts 0.
    insert.reset();
    inserted += static_cast<std::size_t>(
        insert.bind_all(item_id, ioc.type, ioc.value, now_text, now_text).run());
  }
  transaction.commit();
  return inserted;
}

}  // namespace zelvo::extract
