#pragma once
// Free-form tags of items: attach a named tag to an item, list an item's tags,
// list the recent items that carry a tag.

#include <cstdint>
#include <string_view>

#include "common/core/line_writer.hpp"
#include "common/db/database.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::extract {

// Links the tag `name` to the item stored under `item_url`, creating the tag
// with `kind` on first use (an existing tag keeps its kind). Linking twice
// leaves one link. Throws db::NoRowError for an unknown item before anything
// is written.
void add_tag(db::Connection& conn, std::string_view item_url, std::string_view name,
             std::string_view kind);

// Writes "Tags for <url>" and one " - <name> (<kind>)" line per tag of the
// item. A URL of no item gives the heading alone.
void list_tags(db::Connection& conn, std::string_view item_url, LineWriter& out);

// Writes "[+] Items tagged '<name>':" and, newest first and at most 200, each
// item carrying the tag whose published time (else first-seen time) lies
// within `days` days before `now`: " - [<source>] <title>  (<published>)" and
// "   <url>". Junk items are left out unless `include_junk`. Items without a
// time the database can read never appear.
void find_items_by_tag(db::Connection& conn, std::string_view name, std::int64_t days,
                       bool include_junk, UtcTime now, LineWriter& out);

}  // namespace zelvo::extract
