#pragma once
// Storing the indicators of IOC list lines for one item (ioc-add, ioc-import),
// and the one statement every road stores an indicator row with.

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/core/skip_reporter.hpp"
#include "common/db/database.hpp"
#include "extract/ioc_lines.hpp"

namespace zelvo::extract {

// Inserts one indicator row unless the item has it already (the table's
// unique item, type and value): ?1 item id, ?2 type, ?3 value,
// ?4 first_seen_at, ?5 ingested_at (NULL on the roads that do not record
// when the row was ingested, as the column holds when left out).
inline constexpr std::string_view kInsertIocSql =
    "INSERT OR IGNORE INTO iocs(item_id, type, value, first_seen_at, ingested_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";

// Inserts each indicator for `item_id` (INSERT OR IGNORE on item, type and
// value; both times `now_text`) in one transaction and returns the rows
// added: a repeat, in the list or in the table, adds nothing. An empty list
// touches nothing. A value the indicator check refuses is reported to `skips`
// and not stored. An item id that names no item fails on the foreign key;
// on any error nothing of the call stays. Throws db::Error.
std::size_t store_iocs(db::Connection& conn, std::int64_t item_id,
                       const std::vector<ParsedIoc>& iocs, std::string_view now_text,
                       const SkipReporter& skips);

}  // namespace zelvo::extract
