// The console's read-only view of a database it may not write: a service
// account's database in the account's own folder, read by another user
// while the account writes beside it.

#include "desktop/jobs/database_access.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/db_queries.hpp"
#include "support/other_user.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::desktop {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// The rows of t as daemon's read-only view sees them, or why it failed.
std::string rows_seen_by_daemon(const fs::path& database) {
  return test::as_user("daemon",
                       [&]() -> std::string {
                         try {
                           std::string rows;
                           read_database(database, [&](db::Connection& conn) {
                             rows =
                                 std::to_string(testing::query_int(conn, "SELECT count(*) FROM t"));
                           });
                           return rows;
                         } catch (const std::exception& error) {
                           return error.what();
                         }
                       })
      .value_or("no child");
}

// The folder "service" of the service account (nobody) in `top`, which
// others may read but not write.
void make_service_folder(const testing::TempFolder& top) {
  fs::permissions(top.path(), static_cast<fs::perms>(0755));
  const fs::path folder = top / "service";
  fs::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
}

TEST(DatabaseAccess, AServiceAccountsDatabaseIsViewedWhileTheAccountWrites) {
  if (!test::can_act_as_nobody() || !test::can_act_as("daemon")) {
    GTEST_SKIP() << test::kNeedsRoot;
  }
  const testing::TempFolder top;
  ASSERT_NO_FATAL_FAILURE(make_service_folder(top));
  const fs::path database = top / "service" / "ti.db";
  std::optional<db::Connection> conn;
  test::StepsAsNobody writer({[&] {
                                conn.emplace(db::Connection::open(database));
                                conn->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
                                conn->exec("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2)");
                              },
                              [&] { conn.reset(); }});
  ASSERT_TRUE(fs::exists(database.string() + "-wal"));
  EXPECT_EQ(rows_seen_by_daemon(database), "2");
  ASSERT_TRUE(writer.next());  // the account closes its database
  EXPECT_TRUE(writer.finish());
  EXPECT_FALSE(fs::exists(database.string() + "-wal"));
  EXPECT_EQ(rows_seen_by_daemon(database), "2");
}

// The account's writer is killed inside a transaction whose changed pages
// SQLite already wrote into the file (a cache of a few pages): its rollback
// journal lies beside the database, hot. No read shows a row of that
// transaction: each is refused with SQLite's own refusal, told as an
// unfinished write of the owner. Once the account opens the file again, it
// rolls the journal back, and the view shows the committed rows.
TEST(DatabaseAccess, AHotRollbackJournalIsNeverReadAround) {
  if (!test::can_act_as_nobody() || !test::can_act_as("daemon")) {
    GTEST_SKIP() << test::kNeedsRoot;
  }
  const testing::TempFolder top;
  ASSERT_NO_FATAL_FAILURE(make_service_folder(top));
  const fs::path database = top / "service" / "ti.db";
  std::optional<db::Connection> conn;
  test::StepsAsNobody writer({[&] {
    conn.emplace(db::Connection::open(database));
    conn->exec(
        "PRAGMA journal_mode=DELETE; CREATE TABLE t(x);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
        "  INSERT INTO t SELECT 'committed ' || i FROM n;"
        "PRAGMA cache_size = 5; BEGIN; UPDATE t SET x = 'uncommitted';");
  }});
  EXPECT_TRUE(writer.finish());  // the writer ends without a word
  ASSERT_TRUE(fs::exists(database.string() + "-journal"));
  const auto seen = [&] {
    return test::as_user("daemon",
                         [&]() -> std::string {
                           try {
                             std::string rows;
                             read_database(database, [&](db::Connection& conn) {
                               rows = std::to_string(testing::query_int(
                                   conn, "SELECT count(*) FROM t WHERE x = 'uncommitted'"));
                             });
                             return rows;
                           } catch (const std::exception& error) {
                             return error.what();
                           }
                         })
        .value_or("no child");
  };
  for (int read = 0; read < 5; ++read) {
    EXPECT_EQ(seen(),
              "the owner's last write to the database did not finish (its rollback "
              "journal lies beside it), so the database cannot be read until its owner "
              "opens it again");
  }
  test::StepsAsNobody owner({[&] {
    db::Connection again = db::Connection::open(database);
    testing::query_int(again, "SELECT count(*) FROM t");
  }});
  EXPECT_TRUE(owner.finish());
  EXPECT_EQ(seen(), "0");
}

// A FIFO named as the database, as it stands or behind a link, is refused
// at once: the read would otherwise wait for a writer of the FIFO forever.
TEST(DatabaseAccess, APathThatIsNoRegularFileIsRefusedAtOnce) {
  const testing::TempFolder folder;
  const fs::path fifo = folder / "ti.db";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, folder / "linked.db");
  for (const fs::path& path : {fifo, folder / "linked.db"}) {
    try {
      read_database(path, [](db::Connection& conn) { testing::query_int(conn, "SELECT 1"); });
      ADD_FAILURE() << path << " was read";
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what()).find("is not a regular file"), std::string::npos)
          << error.what();
    }
  }
}

}  // namespace
}  // namespace zelvo::desktop
