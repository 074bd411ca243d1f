/*
 * Sorts db::Error values by their SQLite result code, so callers can tell a lock worth retrying
 * from a failure of the whole database. Every test but is_unfinished_rollback compares only the
 * primary code.
 */
#include "common/db/write_retry.hpp"

#include <sqlite3.h>

#include <string_view>

namespace zelvo::db {
namespace {

// Extended result codes keep the primary code in the low byte, so masking with 0xff makes, for
// example, SQLITE_BUSY_SNAPSHOT count as SQLITE_BUSY.
int primary_code(const Error& error) { return error.code() & 0xff; }

bool names_missing_schema(const Error& error) {
  const std::string_view message = error.what();
  return message.starts_with("no such table") || message.starts_with("no such column");
}

}  // namespace

bool is_busy(const Error& error) { return primary_code(error) == SQLITE_BUSY; }

bool is_schema_changed(const Error& error) { return primary_code(error) == SQLITE_SCHEMA; }

bool is_read_only(const Error& error) { return primary_code(error) == SQLITE_READONLY; }

bool is_unfinished_rollback(const Error& error) { return error.code() == SQLITE_READONLY_ROLLBACK; }

bool is_database_failure(const Error& error) {
  switch (primary_code(error)) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_NOMEM:
    case SQLITE_PROTOCOL:
    case SQLITE_AUTH:
      return true;
    case SQLITE_ERROR:
      return names_missing_schema(error);
    default:
      return false;
  }
}

}  // namespace zelvo::db
