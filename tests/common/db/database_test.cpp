#include "common/db/database.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/db/detail/raw_handle.hpp"
#include "support/db_queries.hpp"
#include "support/other_user.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::db {
namespace {

using zelvo::testing::query_int;

class DatabaseTest : public ::testing::Test {
 protected:
  zelvo::testing::TempFolder folder_;
  std::filesystem::path db_path_ = folder_ / "ti.db";
};

TEST_F(DatabaseTest, OpensWithoutOwnMutex) {
  auto conn = Connection::open(db_path_);
  EXPECT_EQ(sqlite3_db_mutex(detail::raw_handle(conn)), nullptr);
  EXPECT_TRUE(std::filesystem::exists(db_path_));
}

// A connection is told from every other by its identity, also from one
// opened after it closed (which SQLite may give the same handle), and keeps
// it when moved.
TEST_F(DatabaseTest, EachConnectionHasAnIdentityOfItsOwn) {
  std::uint64_t closed = 0;
  {
    auto first = Connection::open(db_path_);
    closed = first.identity();
    EXPECT_NE(closed, 0u);
  }
  auto second = Connection::open(db_path_);
  auto third = Connection::open_read_only(db_path_);
  EXPECT_NE(second.identity(), closed);
  EXPECT_NE(second.identity(), third.identity());
  const std::uint64_t before_move = second.identity();
  const Connection moved = std::move(second);
  EXPECT_EQ(moved.identity(), before_move);
}

// A write that meets another connection's lock waits for it, trying again
// often enough to get in as soon as it is free, and gives up with the busy
// error after 5 seconds.
TEST_F(DatabaseTest, WaitsUpToFiveSecondsForAnotherConnectionsLock) {
  auto conn = Connection::open(db_path_);
  conn.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(x)");
  auto other = Connection::open(db_path_);
  {
    // The writer gets in, and only once the holder has let go: it waited for
    // the lock instead of failing at once or passing it.
    Transaction holder(other);
    std::atomic<bool> released = false;
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      released = true;
      holder.commit();
    });
    EXPECT_NO_THROW(Transaction(conn).commit());
    EXPECT_TRUE(released);
    release.join();
  }
  Transaction holder(other);
  const auto start = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStderr();
  for (int wait = 0; wait < 2; ++wait) {
    try {
      Transaction blocked(conn);
      FAIL() << "a second writer got the lock";
    } catch (const Error& error) {
      EXPECT_EQ(error.code() & 0xff, SQLITE_BUSY);
    }
  }
  // A wait of some seconds is told, once however long the run waits.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "waiting for another program's write lock on " + db_path_.string() + "\n");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
}

// Nobody's link named like a database (or its journal) in a folder everyone
// may write is not followed, by any way of opening it.
TEST_F(DatabaseTest, ALinkAnotherUserPlantedIsNotOpened) {
  if (!test::can_act_as_nobody()) GTEST_SKIP() << test::kNeedsRoot;
  std::filesystem::permissions(folder_.path(),
                               std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  const zelvo::testing::TempFolder own;
  Connection::open(own / "real.db").exec("CREATE TABLE t(x)");
  for (const std::string name : {"ti.db", "wal.db-wal"}) {
    const std::string link = (folder_ / name).string();
    const std::string target = (own / (name == "ti.db" ? "real.db" : "wal")).string();
    ASSERT_EQ(test::as_nobody([&] { return ::symlink(target.c_str(), link.c_str()); }), 0);
  }
  const std::vector<std::pair<std::string, Connection (*)(const std::filesystem::path&)>> opens = {
      {"open", &Connection::open},
      {"open_existing", &Connection::open_existing},
      {"open_read_only", &Connection::open_read_only}};
  for (const auto& [how, open] : opens) {
    for (const std::string db : {"ti.db", "wal.db"}) {
      const std::string link = (folder_ / db).string() + (db == "ti.db" ? "" : "-wal");
      try {
        open(folder_ / db);
        ADD_FAILURE() << how << " opened " << db;
      } catch (const Error& error) {
        EXPECT_EQ(error.code(), SQLITE_CANTOPEN) << how;
        EXPECT_THAT(error.what(), ::testing::HasSubstr("the symbolic link " + link +
                                                       " belongs to another user, so it is "
                                                       "not followed"))
            << how;
      }
    }
  }
  EXPECT_FALSE(std::filesystem::exists(own / "wal"));
}

// What the desktop's search needs of a connection: its file, its change
// count, a text predicate as an SQL function and SQLite's own LIKE.
TEST_F(DatabaseTest, TellsItsFileAndChangesAndTakesATextPredicate) {
  auto conn = Connection::open(db_path_);
  EXPECT_EQ(conn.file_name(), std::filesystem::canonical(db_path_));
  EXPECT_EQ(Connection::open(":memory:").file_name(), std::nullopt);
  conn.exec("CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('a'), ('b')");
  EXPECT_EQ(conn.total_changes(), 2);

  conn.define_text_predicate("has_part", [](std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
  });
  struct Case {
    const char* sql;
    int expected;
  };
  for (const Case& one :
       {Case{"SELECT has_part('evil.example', 'l.ex')", 1},
        Case{"SELECT has_part('evil.example', 'L.EX')", 0}, Case{"SELECT has_part(NULL, 'x')", 0},
        Case{"SELECT has_part('x', NULL)", 0},
        Case{"SELECT has_part(CAST(X'610062' AS TEXT), 'b')", 1}}) {
    EXPECT_EQ(query_int(conn, one.sql), one.expected) << one.sql;
  }
  EXPECT_TRUE(like_matches("%EVIL_example%", "see evil.example now"));
  EXPECT_FALSE(like_matches("evil", "evil.example"));
}

TEST_F(DatabaseTest, MissingFolderFailsAndCreatesNothing) {
  EXPECT_THROW(Connection::open(folder_ / "missing" / "ti.db"), Error);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "missing"));
}

TEST_F(DatabaseTest, UriFileNamesAreOpenedAsSuch) {
  const std::string uri = "file:" + db_path_.string() + "?mode=rwc";
  auto conn = Connection::open(uri);
  conn.exec("CREATE TABLE t(x)");
  EXPECT_TRUE(std::filesystem::exists(db_path_));
}

TEST_F(DatabaseTest, TransactionRollsBackUnlessCommitted) {
  auto conn = Connection::open(db_path_);
  conn.exec("CREATE TABLE t(x)");
  {
    Transaction transaction(conn);
    conn.prepare("INSERT INTO t VALUES (?1)").bind_all(1).run();
  }
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM t"), 0);
  {
    Transaction transaction(conn);
    conn.prepare("INSERT INTO t VALUES (?1)").bind_all(2).run();
    transaction.commit();
  }
  EXPECT_EQ(query_int(conn, "SELECT x FROM t"), 2);
}

TEST_F(DatabaseTest, UnownedTextIsBoundAsWritten) {
  auto conn = Connection::open(db_path_);
  conn.exec("CREATE TABLE t(x)");
  const std::string text = "unowned";
  conn.prepare("INSERT INTO t VALUES (?1)").bind_unowned(1, text).run();
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM t WHERE x = 'unowned'"), 1);
}

TEST_F(DatabaseTest, TransactionTakesTheWriteLockAtOnce) {
  auto first = Connection::open(db_path_);
  first.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(x)");
  auto second = Connection::open(db_path_);
  second.exec("PRAGMA busy_timeout = 0");

  Transaction transaction(first);  // no statement yet: the lock is taken by BEGIN itself
  try {
    second.exec("BEGIN IMMEDIATE");
    FAIL() << "the second writer must meet the first one's lock";
  } catch (const Error& error) {
    EXPECT_EQ(error.code() & 0xff, SQLITE_BUSY);
  }
}

// A read transaction reads one snapshot: a commit made meanwhile is seen
// only after it ends.
TEST_F(DatabaseTest, AReadTransactionReadsOneSnapshot) {
  auto writer = Connection::open(db_path_);
  writer.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1)");
  auto reader = Connection::open_read_only(db_path_);
  {
    const ReadTransaction snapshot(reader);
    writer.exec("INSERT INTO t VALUES (2)");
    EXPECT_EQ(query_int(reader, "SELECT count(*) FROM t"), 1);
    EXPECT_TRUE(reader.in_transaction());
  }
  EXPECT_FALSE(reader.in_transaction());
  EXPECT_EQ(query_int(reader, "SELECT count(*) FROM t"), 2);
}

}  // namespace
}  // namespace zelvo::db
