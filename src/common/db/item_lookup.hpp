#pragma once
// Finding an item's id by its item URL: the one look-up of every command and
// collector that needs the id of a row it stored or was given.

#include <cstdint>
#include <string_view>

#include "common/db/database.hpp"

namespace zelvo::db {

// The id of the item whose item_url is exactly `item_url`. Throws
// db::NoRowError when no item has it, db::Error when the look-up fails.
std::int64_t find_item_id_by_url(Connection& conn, std::string_view item_url);

}  // namespace zelvo::db
