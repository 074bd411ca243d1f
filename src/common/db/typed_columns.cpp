/*
 * Reads result columns of a Statement only when their SQLite storage class is the one a record
 * expects. Each accessor first calls expect_kind, which either throws a db::Error carrying
 * SQLITE_MISMATCH with the column's kind, index and name, or reports whether an allowed NULL was
 * found. The optional forms turn that NULL into nullopt before any value is read.
 */
#include "common/db/typed_columns.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

namespace zelvo::db {
namespace {

// Names the storage class for the error message. Float prints as "Real", and Null or any value
// outside the enum falls through to "Null".
const char* kind_name(ColumnType type) {
  switch (type) {
    case ColumnType::Integer:
      return "Integer";
    case ColumnType::Float:
      return "Real";
    case ColumnType::Text:
      return "Text";
    case ColumnType::Blob:
      return "Blob";
    case ColumnType::Null:
      break;
  }
  return "Null";
}

// Throws unless the column holds `wanted`, or NULL when `null_allowed`.
// Returns whether it holds NULL.
bool expect_kind(const Statement& row, int column, ColumnType wanted, bool null_allowed) {
  const ColumnType type = row.column_type(column);
  if (type == wanted) return false;
  if (type == ColumnType::Null && null_allowed) return true;
  throw Error(SQLITE_MISMATCH, fmt::format("Invalid column type {} at index: {}, name: {}",
                                           kind_name(type), column, row.column_name(column)));
}

}  // namespace

std::string text_column(const Statement& row, int column) {
  expect_kind(row, column, ColumnType::Text, false);
  return row.column_text(column);
}

std::optional<std::string> optional_text_column(const Statement& row, int column) {
  if (expect_kind(row, column, ColumnType::Text, true)) return std::nullopt;
  return row.column_text(column);
}

std::int64_t integer_column(const Statement& row, int column) {
  expect_kind(row, column, ColumnType::Integer, false);
  return row.column_int64(column);
}

std::optional<std::int64_t> optional_integer_column(const Statement& row, int column) {
  if (expect_kind(row, column, ColumnType::Integer, true)) return std::nullopt;
  return row.column_int64(column);
}

}  // namespace zelvo::db
