#pragma once
// Finding a stored item by its URL.

#include <cstdint>
#include <string_view>

#include "common/db/database.hpp"

namespace zelvo::extract {

// The id of the item whose stored URL is exactly `item_url`; throws
// db::NoRowError when no item has it.
std::int64_t query_item_id_by_url(db::Connection& conn, std::string_view item_url);

}  // namespace zelvo::extract
