// Start-up of the console: the database path, the database and its first
// rows, and the stored theme.
#include "desktop/shell/startup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "../console_database.hpp"
#include "common/core/errors.hpp"
#include "desktop/summary/summary_job.hpp"
#include "support/db_queries.hpp"

namespace zelvo::desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::ConsoleDatabase;

// A fixed instant handed to every build_console_app call in place of the real clock; the literal
// is a well-formed RFC 3339 time, so the dereferenced parse result is present.
const UtcTime kNow = *parse_rfc3339("2030-06-01T12:00:00Z");

// Turns a map into the lookup start-up reads variables through. A name in the map yields its
// value, an empty one included, and any other name yields nullopt, as for an unset variable. The
// lambda captures the map by value, so it outlives the argument.
EnvLookup environment(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(ConsoleDbPath, TheVariableUnchangedElseTiDbInTheWorkingFolder) {
  // Surrounding spaces are kept: the value is returned exactly as set, not trimmed.
  EXPECT_EQ(console_db_path(environment({{"ZELVO_TI_DB", " /data/x.db "}})), " /data/x.db ");
  // An empty value counts as set and is returned empty, not replaced by the default.
  EXPECT_EQ(console_db_path(environment({{"ZELVO_TI_DB", ""}})), "");
  const auto beside = std::filesystem::current_path() / "ti.db";
  EXPECT_EQ(console_db_path(environment({})), beside);
  // Byte 0xff can never appear in UTF-8, so this value is dropped and the default ti.db in the
  // working folder is used instead.
  EXPECT_EQ(console_db_path(environment({{"ZELVO_TI_DB", "bad\xff.db"}})), beside);
}

TEST(BuildConsoleApp, ANewFileGetsTheSchemaEmptyTablesAndLegacyDark) {
  zelvo::testing::TempFolder folder;
  const auto path = folder / "fresh.db";
  auto app = build_console_app(environment({{"ZELVO_TI_DB", path.string()}}), kNow);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(app->db_path, path);
  EXPECT_TRUE(app->items.rows.empty());
  EXPECT_TRUE(app->iocs.rows.empty());
  EXPECT_EQ(app->theme, legacy_dark_visuals());
  EXPECT_EQ(app->items.limit, 50u);
  EXPECT_EQ(app->iocs.limit, 100u);
  EXPECT_FALSE(app->first_frame_done);
  // The journal mode is read back from the live connection, so "wal" shows start-up switched the
  // new file to write-ahead logging.
  EXPECT_THAT(zelvo::testing::query_texts(app->db.connection(), "PRAGMA journal_mode"),
              ElementsAre("wal"));
  EXPECT_EQ(zelvo::testing::query_int(app->db.connection(),
                                      "SELECT COUNT(*) FROM sqlite_master WHERE name = "
                                      "'app_settings'"),
            1);
}

TEST(BuildConsoleApp, LoadsTheFirstFiftyItemsAndIndicators) {
  ConsoleDatabase base;
  // Sixty items with one indicator each, more than either first page holds, so both lists show a
  // cut at 50 rows.
  for (int i = 0; i < 60; ++i) {
    const auto item =
        base.add_item("https://a.example/" + std::to_string(i), "2025-01-01T00:00:00Z");
    base.add_ioc(item, "ip", "10.0.0." + std::to_string(i));
  }
  auto app = build_console_app(environment({{"ZELVO_TI_DB", base.path().string()}}), kNow);
  EXPECT_EQ(app->items.rows.size(), 50u);
  EXPECT_EQ(app->iocs.rows.size(), 50u);
  EXPECT_EQ(app->iocs.rows.front().value, "10.0.0.59");
}

TEST(BuildConsoleApp, AFolderThatDoesNotExistEndsStartUpWithTheOpenContext) {
  zelvo::testing::TempFolder folder;
  // The parent folder is never created, so SQLite cannot create the file there.
  const auto path = folder / "missing" / "ti.db";
  try {
    build_console_app(environment({{"ZELVO_TI_DB", path.string()}}), kNow);
    // Reached only if build_console_app returns, which turns a silent success into a failed test.
    FAIL() << "the open must fail";
  } catch (const std::exception& error) {
    const auto chain = error_chain(error);
    // The outermost context names the path, and exactly one cause, SQLite's own message, sits
    // below it.
    EXPECT_EQ(chain.front(), "open " + path.string());
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_THAT(chain[1], HasSubstr("unable to open database file"));
  }
}

// A new database file the console may read but not write (here through
// SQLite's read-only URI, which binds root too): start-up ends with an error
// that names the file and the cause, not with SQLite's bare words.
TEST(BuildConsoleApp, ADatabaseThatCannotBeWrittenIsNamedWithTheCause) {
  zelvo::testing::TempFolder folder;
  const auto empty = folder.write("ti.db", "");
  // The open succeeds through the mode=ro URI, but writing the schema fails, so the context names
  // the set-up and the URI as given, and the deepest cause carries SQLite's readonly message.
  const std::string read_only = "file:" + empty.string() + "?mode=ro";
  try {
    build_console_app(environment({{"ZELVO_TI_DB", read_only}}), kNow);
    FAIL() << "the set-up must fail";
  } catch (const std::exception& error) {
    const auto chain = error_chain(error);
    EXPECT_EQ(chain.front(), "set up the database " + read_only);
    EXPECT_THAT(chain.back(), HasSubstr("readonly database"));
  }
}

// A database file marked read-only (mode 0444, which the console honours
// even for root, who could write it anyway) opens read-only: its rows and
// stored summary show, nothing can be written through it, and no journal
// file appears beside it while it is open or after.
TEST(BuildConsoleApp, AFileMarkedReadOnlyOpensReadOnlyAndLeavesNoFiles) {
  zelvo::testing::TempFolder folder;
  const auto path = testing_support::write_read_only_database(folder);
  // Checked before the open, while the app is alive and after the inner block destroys it, so a
  // journal left by closing would also be seen.
  const auto beside = [&] { return testing_support::journal_beside(path); };
  ASSERT_FALSE(beside());
  {
    auto app = build_console_app(environment({{"ZELVO_TI_DB", path.string()}}), kNow);
    ASSERT_TRUE(app->read_only.has_value());
    EXPECT_THAT(*app->read_only, HasSubstr(path.string()));
    ASSERT_EQ(app->items.rows.size(), 1u);
    EXPECT_EQ(std::get<std::string>(read_stored_summary(path, app->items.rows[0].id)),
              "Stored summary.");
    // A write through the connection throws db::Error, so the database is really opened read-only,
    // not just reported as such.
    EXPECT_THROW(app->db.connection().exec("DELETE FROM items"), db::Error);
    EXPECT_FALSE(beside());
  }
  EXPECT_FALSE(beside());
  // A writable file opens as before.
  std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  EXPECT_FALSE(build_console_app(environment({{"ZELVO_TI_DB", path.string()}}), kNow)->read_only);
}

struct StoredTheme {
  const char* stored;  // nullptr: no row
  const char* chosen;
};

class ThemeAtStart : public ::testing::TestWithParam<StoredTheme> {};

TEST_P(ThemeAtStart, IsTheStoredNameExactlyElseLegacyDark) {
  ConsoleDatabase base;
  if (GetParam().stored) {
    base.db()
        .connection()
        .prepare("INSERT INTO app_settings (key, value) VALUES ('theme', ?1)")
        .bind_all(GetParam().stored)
        .run();
  }
  // The stored name must match exactly: a different case ("terminal green"), an unknown name
  // ("Neon") or no row at all each fall back to Legacy Dark.
  EXPECT_EQ(read_stored_theme(base.db()).name, GetParam().chosen);
}

INSTANTIATE_TEST_SUITE_P(Rows, ThemeAtStart,
                         ::testing::Values(StoredTheme{"Terminal Green", "Terminal Green"},
                                           StoredTheme{"High Contrast", "High Contrast"},
                                           StoredTheme{"terminal green", "Legacy Dark"},
                                           StoredTheme{"Neon", "Legacy Dark"},
                                           StoredTheme{nullptr, "Legacy Dark"}));

TEST(ThemeAtStart, AMissingTableOrANonTextValueIsLegacyDark) {
  ConsoleDatabase base;
  // A blob literal, not text, is stored under the theme key; then dropping the table shows that a
  // failed read also falls back instead of throwing.
  base.db().connection().exec("INSERT INTO app_settings (key, value) VALUES ('theme', X'4869')");
  EXPECT_EQ(read_stored_theme(base.db()), legacy_dark_visuals());
  base.db().connection().exec("DROP TABLE app_settings");
  EXPECT_EQ(read_stored_theme(base.db()), legacy_dark_visuals());
}

}  // namespace
}  // namespace zelvo::desktop
