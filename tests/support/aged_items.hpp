#pragma once
// A database already holding many items of mixed ages, for retention runs:
// half of them 40 days old, a quarter 10 days old and a quarter 1 day old
// (published and first seen then), each with two "ip" indicators.

#include <string_view>

#include "common/db/database.hpp"

namespace zelvo::testing {

// Stores `count` such items under "https://<source>.example/<n>" with the
// source `source`, in one transaction.
void store_aged_items(db::Connection& conn, int count, std::string_view source);

}  // namespace zelvo::testing
