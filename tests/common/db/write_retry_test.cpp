/*
 * Checks retry_while_busy, which reruns a callable while it throws a busy error and gives up after
 * a limit. Checks is_database_failure, which separates errors about the whole database from errors
 * about one row or statement, using both invented and real SQLite errors.
 */
#include "common/db/write_retry.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/db/schema.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::db {
namespace {

TEST(WriteRetry, RunsABusyStepAgainUntilItGoesThrough) {
  int calls = 0;
  // Two busy throws followed by a return of 7 take three calls.
  const int result = retry_while_busy([&] {
    if (++calls < 3) throw Error(SQLITE_BUSY, "database is locked");
    return 7;
  });
  EXPECT_EQ(result, 7);
  EXPECT_EQ(calls, 3);

  calls = 0;
  // The second argument caps the attempts at 4. An extended busy code also counts as busy, and
  // after the last attempt the error is rethrown.
  EXPECT_THROW(retry_while_busy(
                   [&] {
                     ++calls;
                     throw Error(SQLITE_BUSY_SNAPSHOT, "database is locked");
                   },
                   4),
               Error);
  EXPECT_EQ(calls, 4);

  calls = 0;
  EXPECT_THROW(retry_while_busy([&] {
                 ++calls;
                 throw Error(SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed");
               }),
               Error);
  EXPECT_EQ(calls, 1) << "only a busy database is worth another try";
}

TEST(WriteRetry, TellsFailuresOfTheDatabaseFromFailuresOfARow) {
  struct Case {
    int code;
    const char* message;
    bool whole;
  };
  // SQLITE_ERROR appears on both sides: a missing table or column is a database failure, a syntax
  // error is not. So the classifier must read the message as well as the code.
  const Case cases[] = {
      {SQLITE_READONLY, "attempt to write a readonly database", true},
      {SQLITE_FULL, "database or disk is full", true},
      {SQLITE_IOERR_WRITE, "disk I/O error", true},
      {SQLITE_CORRUPT, "database disk image is malformed", true},
      {SQLITE_NOTADB, "file is not a database", true},
      {SQLITE_CANTOPEN, "unable to open database file", true},
      {SQLITE_BUSY, "database is locked", true},
      {SQLITE_ERROR, "no such table: items", true},
      {SQLITE_ERROR, "no such column: source_url", true},
      {SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: items.item_url", false},
      {SQLITE_TOOBIG, "string or blob too big", false},
      {SQLITE_ERROR, "near \"x\": syntax error", false},
      {SQLITE_DONE, "Query returned no rows", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_database_failure(Error(c.code, c.message)), c.whole) << c.message;
  }
}

// What a real read-only database and a dropped table give.
TEST(WriteRetry, RealFailuresAreClassified) {
  zelvo::testing::TempFolder folder;
  {
    auto conn = Connection::open(folder / "ti.db");
    ensure_schema(conn);
  }
  // A URI with mode=ro opens the file read-only, so the insert inside the transaction must fail.
  auto read_only = Connection::open("file:" + (folder / "ti.db").string() + "?mode=ro");
  try {
    Transaction transaction(read_only);
    read_only.exec("INSERT INTO tags(name, kind) VALUES ('a', 'custom')");
    FAIL() << "a read-only database took a write";
  } catch (const Error& error) {
    EXPECT_TRUE(is_database_failure(error)) << error.what();
  }
  auto conn = Connection::open(folder / "ti.db");
  conn.exec("DROP TABLE item_techniques");
  try {
    // The failure already comes from prepare, because the table is gone.
    conn.prepare("INSERT INTO item_techniques VALUES (1, 'T1', 'x')");
    FAIL() << "a dropped table took a write";
  } catch (const Error& error) {
    EXPECT_TRUE(is_database_failure(error)) << error.what();
  }
}

}  // namespace
}  // namespace zelvo::db
