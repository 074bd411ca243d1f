#pragma once
// Small read helpers for tests that look into a database.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/database.hpp"

namespace zelvo::testing {

// The first column of every row, as text ("NULL" for a null).
std::vector<std::string> query_texts(db::Connection& conn, std::string_view sql);

// The first column of the first row as an integer.
std::int64_t query_int(db::Connection& conn, std::string_view sql);

// The names of the tables, or of the named indexes, sorted.
std::vector<std::string> table_names(db::Connection& conn);
std::vector<std::string> index_names(db::Connection& conn);

}  // namespace zelvo::testing
