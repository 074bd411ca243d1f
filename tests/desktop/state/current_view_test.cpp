// A console on a database it may only read follows the file as another
// process changes it: Refresh, the tables and the search answer from the
// file as it is now, never from the picture taken when it was opened.
#include "desktop/state/current_view.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "../console_database.hpp"
#include "common/core/errors.hpp"
#include "common/core/pause.hpp"
#include "common/platform/child_process.hpp"
#include "common/platform/posix_file.hpp"
#include "desktop/panels/central_panel.hpp"
#include "desktop/panels/toolbar.hpp"
#include "desktop/shell/startup.hpp"
#include "desktop/state/list_refresh.hpp"
#include "support/db_queries.hpp"
#include "support/other_user.hpp"
#include "support/sandbox.hpp"

namespace zelvo::desktop {
namespace {

namespace fs = std::filesystem;

const UtcTime kNow = *parse_rfc3339("2030-06-01T12:00:00Z");

// Runs `sql` on the file through the sqlite3 program, as its owner would:
// another process, whose connection is closed when it ends.
void change_as_owner(const fs::path& database, const std::string& sql) {
  fs::permissions(database, fs::perms::owner_write, fs::perm_options::add);
  const auto done = platform::run_child(
      {.program = "sqlite3", .args = {"-bail", database.string(), sql}, .work_dir = "."});
  fs::permissions(database, fs::perms::owner_write, fs::perm_options::remove);
  ASSERT_EQ(done.status, 0) << done.err;
}

TEST(CurrentView, AReadOnlyViewShowsWhatAnotherProcessAddedAndDeleted) {
  zelvo::testing::TempFolder folder;
  const auto path = testing_support::write_read_only_database(folder);
  auto app = build_console_app(
      [&](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "ZELVO_TI_DB") return path.string();
        return std::nullopt;
      },
      kNow);
  ASSERT_TRUE(app->read_only);
  refresh_view(*app, kNow);
  EXPECT_EQ(count_line(*app), "Showing 1 of 1 items");

  std::string added = "BEGIN;";
  for (int i = 0; i < 12; ++i) {
    added +=
        "INSERT INTO items (source, source_url, item_url, title, published_at) VALUES "
        "('src', 'https://src.example', 'https://new.example/" +
        std::to_string(i) + "', 'New " + std::to_string(i) + "', '2025-02-01T00:00:00Z');";
  }
  added +=
      "INSERT INTO iocs (item_id, type, value) SELECT id, 'ip', '198.51.100.' || id FROM items "
      "WHERE item_url LIKE 'https://new.example/%';"
      "COMMIT;";
  change_as_owner(path, added);
  refresh_view(*app, kNow);
  EXPECT_EQ(count_line(*app), "Showing 13 of 13 items");
  app->items.search_query = "198.51.100.13";
  run_search(*app);
  ASSERT_EQ(app->items.search_hits.size(), 1u);
  EXPECT_EQ(app->items.search_hits[0].item_url, "https://new.example/11");
  app->ioc_view = true;
  refresh_view(*app, kNow);
  EXPECT_EQ(app->iocs.rows.size(), 12u);

  change_as_owner(path,
                  "DELETE FROM iocs WHERE value = '198.51.100.13';"
                  "DELETE FROM items WHERE item_url = 'https://new.example/11';"
                  "VACUUM;");
  refresh_view(*app, kNow);
  EXPECT_EQ(app->iocs.rows.size(), 11u);
  app->ioc_view = false;
  refresh_view(*app, kNow);
  EXPECT_EQ(count_line(*app), "Showing 12 of 12 items");
  app->items.search_query = "198.51.100.13";
  run_search(*app);
  EXPECT_TRUE(app->items.search_hits.empty());
  EXPECT_FALSE(testing_support::journal_beside(path));
}

constexpr int kWriterRounds = 30;
constexpr int kRowsPerRound = 100;

// One round of the owner: a connection of its own that adds a batch of
// indicators, commits, checkpoints and closes (which removes its log when
// no reader holds the file); every other round in rollback mode and back.
// SQLite changes the journal mode only while no other connection holds the
// file, and does not wait for that: the owner tries a while, then goes on in
// the mode it has.
bool switch_journal_mode(db::Connection& connection, const std::string& mode) {
  for (int tries = 0; tries < 2000; ++tries) {
    try {
      connection.exec("PRAGMA journal_mode=" + mode);
      return true;
    } catch (const db::Error&) {
      pause_for_real(std::chrono::milliseconds(1));
    }
  }
  return false;
}

void owner_round(const fs::path& database, int round) {
  auto connection = db::Connection::open(database);
  const bool rollback = round % 2 == 0 && switch_journal_mode(connection, "DELETE");
  connection.exec(
      "BEGIN; WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < " +
      std::to_string(kRowsPerRound) +
      ") INSERT INTO iocs (item_id, type, value) SELECT 1, 'ip', printf('%d-%d-%0300d', " +
      std::to_string(round) + ", k, k) FROM n; COMMIT;");
  if (rollback && !switch_journal_mode(connection, "WAL")) {
    throw std::runtime_error("the owner could not go back to its write-ahead log");
  }
  connection.exec("PRAGMA wal_checkpoint");
}

// What the view's IOC table showed while the owner wrote: reads, failures
// (a torn page reads as a malformed database), and answers with a row twice
// or with part of a batch.
struct ViewTally {
  int reads = 0;
  int failed = 0;
  int duplicated = 0;
  int partial = 0;
  std::size_t last_rows = 0;
  std::string first_failure;
};

ViewTally watch_the_view(const fs::path& database, const fs::path& started,
                         const fs::path& written) {
  ViewTally tally;
  auto app = build_console_app(
      [&](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "ZELVO_TI_DB") return database.string();
        return std::nullopt;
      },
      kNow);
  app->iocs.limit = 1000000;
  // A worker of the console reads beside the view all along, as a search or
  // a report does.
  std::atomic<int> worker_failed = 0;
  std::string worker_failure;  // the worker's first
  std::jthread worker([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      try {
        read_database(database, [](db::Connection& connection) {
          static_cast<void>(
              zelvo::testing::query_int(connection, "SELECT count(DISTINCT value) FROM iocs"));
          // A report's read takes a while.
          pause_for_real(std::chrono::milliseconds(30));
          static_cast<void>(zelvo::testing::query_int(connection, "SELECT count(*) FROM items"));
        });
      } catch (const std::exception& error) {
        if (worker_failed++ == 0) worker_failure = error_summary(error);
      }
    }
  });
  platform::write_new_file(started, "");
  for (; tally.reads < 200000; ++tally.reads) {
    const bool last = fs::exists(written);
    refresh_ioc_list(*app);
    if (app->iocs.status) {
      if (tally.failed++ == 0) tally.first_failure = app->iocs.status->text;
      if (last) break;
      continue;
    }
    std::set<std::string> values;
    for (const auto& row : app->iocs.rows) values.insert(row.value);
    if (values.size() != app->iocs.rows.size()) ++tally.duplicated;
    if (app->iocs.rows.size() % kRowsPerRound != 0) ++tally.partial;
    tally.last_rows = values.size();
    if (last) break;
  }
  worker.request_stop();
  worker.join();
  tally.failed += worker_failed;
  if (tally.first_failure.empty()) tally.first_failure = worker_failure;
  return tally;
}

// Another user's console reads the owner's database (in the owner's folder)
// while the owner commits and checkpoints, again and again, switching its
// journal mode now and then: every answer is the whole of some commits.
TEST(CurrentView, AReadOnlyViewNeverShowsATornAnswerBesideAWriter) {
  if (!zelvo::test::can_act_as_nobody() || !zelvo::test::can_act_as("daemon")) {
    GTEST_SKIP() << zelvo::test::kNeedsRoot;
  }
  zelvo::testing::TempFolder top;
  fs::permissions(top.path(), static_cast<fs::perms>(0777));
  const fs::path folder = top / "owner";
  fs::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  const fs::path database = folder / "ti.db";
  const fs::path started = top / "reading";
  const fs::path written = top / "written";
  std::optional<std::thread> rounds;
  zelvo::test::StepsAsNobody owner(
      {[&] {
         auto connection = db::Connection::open(database);
         db::ensure_schema(connection);
         connection.exec(
             "INSERT INTO items (source, source_url, item_url) VALUES ('s', 'u', 'https://a/')");
       },
       [&] {
         rounds.emplace([&] {
           // Waits for the view to start reading, a while at most.
           for (int i = 0; i < 20000 && !fs::exists(started); ++i) {
             pause_for_real(std::chrono::milliseconds(1));
           }
           // A failed round ends the rounds, and says why where the view
           // looks for their end.
           std::string failure;
           try {
             for (int round = 0; round < kWriterRounds; ++round) owner_round(database, round);
           } catch (const std::exception& error) {
             failure = error.what();
           }
           platform::write_new_file(written, failure);
         });
       },
       [&] { rounds->join(); }});
  ASSERT_TRUE(owner.next());  // the owner's rounds begin once the view reads
  const auto seen = zelvo::test::as_user("daemon", [&] {
    const ViewTally tally = watch_the_view(database, started, written);
    return std::to_string(tally.last_rows) + " rows at the end, " + std::to_string(tally.failed) +
           " failed, " + std::to_string(tally.duplicated) + " duplicated, " +
           std::to_string(tally.partial) + " partial (" + tally.first_failure + ")";
  });
  ASSERT_TRUE(owner.next());
  EXPECT_TRUE(owner.finish());
  EXPECT_EQ(zelvo::test::read_text_file(written), "") << "the owner's rounds failed";
  EXPECT_EQ(seen, std::to_string(kWriterRounds * kRowsPerRound) +
                      " rows at the end, 0 failed, 0 duplicated, 0 partial ()");
}

// A database that is gone when the view is opened again shows no rows of
// the file it was, and says why.
TEST(CurrentView, ADatabaseThatCannotBeOpenedAgainShowsNothingOld) {
  zelvo::testing::TempFolder folder;
  const auto path = testing_support::write_read_only_database(folder);
  ConsoleApp app(db::CachedConnection(refusing_connection()), path);
  app.read_only = "marked read-only";
  refresh_items(app, kNow);
  ASSERT_EQ(app.items.rows.size(), 1u);
  fs::remove(path);
  refresh_items(app, kNow);
  EXPECT_TRUE(app.items.rows.empty());
  ASSERT_TRUE(app.status);
  EXPECT_THAT(app.status->text, ::testing::HasSubstr("Cannot open the changed database again: "));
}

}  // namespace
}  // namespace zelvo::desktop
