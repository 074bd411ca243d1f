#pragma once
// The `list` report: the items of the last 14 days, newest first, as one
// box-drawn console table.

#include <cstdint>

#include "common/core/line_writer.hpp"
#include "common/db/database.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::publish {

// Reads at most `limit` items whose time (published, else first seen) lies
// within 14 days before `now`, junk left out unless `include_junk`, newest
// first, and writes the table with the columns S.no, Name, Publisher, Author,
// Time, Confidence, Country and URL, followed by a line feed. A database
// error is thrown before anything is written.
void list_items(db::Connection& conn, std::uint64_t limit, bool include_junk, UtcTime now,
                LineWriter& out);

}  // namespace zelvo::publish
