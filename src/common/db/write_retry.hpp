#pragma once
// Writers that share the database with other processes: a write that still
// finds the database locked after the connection's busy timeout is run again,
// so that a long writer elsewhere (a retention run, another ingestion) delays
// an entry instead of losing it; and the line between a failure of one row
// and a failure of the database as a whole.
//
//   db::retry_while_busy([&] { conn.exec("BEGIN IMMEDIATE"); });
//
// The step must be a whole transaction (or a statement in its own automatic
// transaction): a busy failure rolls it back, so running it again is safe.

#include <utility>

#include "common/db/database.hpp"

namespace zelvo::db {

// Each attempt already waits up to the busy timeout (5 s), so the default
// lets a write wait about two minutes for a lock before it fails.
inline constexpr int kBusyAttempts = 24;

// The database stayed locked by another connection (SQLITE_BUSY, also a
// stale snapshot of a transaction that began before another writer).
bool is_busy(const Error& error);

// Another connection changed the schema while this one prepared a statement,
// and SQLite's own one retry met another change (SQLITE_SCHEMA).
bool is_schema_changed(const Error& error);

// The file cannot be written through this connection (SQLITE_READONLY).
bool is_read_only(const Error& error);

// A read-only connection met a journal that only a rollback would resolve
// (SQLITE_READONLY_ROLLBACK): a writer's transaction that did not finish.
bool is_unfinished_rollback(const Error& error);

// A failure of the database as a whole rather than of the row at hand: it is
// read-only, full, unreadable or damaged, not a database, a table or column
// is missing, or it stayed locked. Every later write fails the same way.
bool is_database_failure(const Error& error);

// Runs `step`; while it throws a busy Error, runs it again, `attempts` times
// in all. The last failure, or any other error, is thrown.
template <class Step>
decltype(auto) retry_while_busy(Step&& step, int attempts = kBusyAttempts) {
  for (int attempt = 1;; ++attempt) {
    try {
      return step();
    } catch (const Error& error) {
      if (!is_busy(error) || attempt >= attempts) throw;
    }
  }
}

}  // namespace zelvo::db
