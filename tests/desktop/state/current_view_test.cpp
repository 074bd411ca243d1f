// A console on a database it may only read follows the file as another
// process changes it: Refresh, the tables and the search answer from the
// file as it is now, never from the picture taken when it was opened.
#include "desktop/state/current_view.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../console_database.hpp"
#include "common/platform/child_process.hpp"
#include "desktop/panels/central_panel.hpp"
#include "desktop/panels/toolbar.hpp"
#include "desktop/shell/startup.hpp"
#include "desktop/state/list_refresh.hpp"
#include "support/eventually.hpp"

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

// Waits until the view's search index is built for what its connection
// sees now: the index worker has then closed its own connection, which must
// not be opened while change_as_owner makes the file writable for a moment
// (it would open the file as a writable one's reader and leave its journal
// files beside it).
void wait_for_search_index(ConsoleApp& app) {
  app.items.search.refresh(app.db);
  ASSERT_TRUE(zelvo::test::eventually([&] { return app.items.search.index_current(app.db); }));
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
  wait_for_search_index(*app);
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

  wait_for_search_index(*app);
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

// A database that is gone when the view is opened again shows no rows of
// the file it was, and says why.
TEST(CurrentView, ADatabaseThatCannotBeOpenedAgainShowsNothingOld) {
  zelvo::testing::TempFolder folder;
  const auto path = testing_support::write_read_only_database(folder);
  ConsoleApp app(db::CachedConnection(open_without_trace(path)), path);
  app.read_only = "marked read-only";
  app.read_only_stamp = database_stamp(path);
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
