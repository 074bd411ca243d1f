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

TEST(DatabaseAccess, AServiceAccountsDatabaseIsViewedWhileTheAccountWrites) {
  if (!test::can_act_as_nobody() || !test::can_act_as("daemon")) {
    GTEST_SKIP() << test::kNeedsRoot;
  }
  const testing::TempFolder top;
  fs::permissions(top.path(), static_cast<fs::perms>(0755));
  const fs::path folder = top / "service";
  fs::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  const fs::path database = folder / "ti.db";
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

}  // namespace
}  // namespace zelvo::desktop
