#pragma once
// Storing the indicators of IOC list lines for one item (ioc-add, ioc-import).

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/core/skip_reporter.hpp"
#include "common/db/database.hpp"
#include "extract/ioc_lines.hpp"

namespace zelvo::extract {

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
