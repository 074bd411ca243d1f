#pragma once
// Reading result columns strictly by kind: a value of another storage class
// (a NULL where text is required, text where an integer is required) is an
// error naming the column, so a row that does not fit its record fails the
// whole read instead of turning into an empty text or a zero.

#include <cstdint>
#include <optional>
#include <string>

#include "common/db/database.hpp"

namespace zelvo::db {

// Text only; throws db::Error "Invalid column type {kind} at index: {i}, name: {name}".
std::string text_column(const Statement& row, int column);
// Text or NULL.
std::optional<std::string> optional_text_column(const Statement& row, int column);
// Integer only.
std::int64_t integer_column(const Statement& row, int column);
// Integer or NULL.
std::optional<std::int64_t> optional_integer_column(const Statement& row, int column);

}  // namespace zelvo::db
