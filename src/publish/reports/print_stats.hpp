#pragma once
// The statistics block of `stats` and of the end of every feed run: articles,
// IOCs by type, YARA and SNORT rules of the items first seen in the last N
// days.

#include <cstdint>

#include "common/core/line_writer.hpp"
#include "common/db/database.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::publish {

// Counts the items whose first_seen_at lies within `days` days before `now`
// (junk left out unless `include_junk`), their IOCs by type (most frequent
// first) and their "yara" and "snort" artifacts, then writes the block. A
// database error is thrown before anything is written. A negative day count
// gives a window that matches nothing; one that reaches back before the year
// 0000 holds every item. IOC type texts are written console-safe.
void print_stats(db::Connection& conn, std::int64_t days, bool include_junk, UtcTime now,
                 LineWriter& out);

}  // namespace zelvo::publish
