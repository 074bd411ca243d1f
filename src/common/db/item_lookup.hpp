#pragma once
// Finding an item's id by its item URL: the one look-up of every command and
// collector that needs the id of a row it stored or was given.

#include <cstdint>
#include <string_view>

#include "common/db/database.hpp"

namespace zelvo::db {

// The id of the item whose item_url is exactly `item_url`. Throws
// db::NoRowError "no item with URL <item_url>" when no item has it, db::Error
// when the look-up fails.
std::int64_t find_item_id_by_url(Connection& conn, std::string_view item_url);

// Checks that an item with `item_id` is stored before a command works on it.
// Throws db::NoRowError "no item with id <item_id>" when none is, db::Error
// when the look-up fails.
void require_item_id(Connection& conn, std::int64_t item_id);

}  // namespace zelvo::db
