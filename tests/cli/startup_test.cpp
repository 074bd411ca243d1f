// The start-up sequence every run performs, observed through the built program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/db/database.hpp"
#include "common/secrets/decrypt/secrets_decode.hpp"
#include "common/secrets/secrets_store.hpp"
#include "support/db_queries.hpp"
#include "support/sandbox.hpp"

namespace zelvo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A feed list in YAML with a single feed, enough for a run to pass the feed-list step.
constexpr const char* kFeeds = "feeds:\n  - https://a.example/feed\n";
// A phrase map with one technique and one phrase, enough for a run to pass the phrase-map step.
constexpr const char* kAttackMap =
    "- technique_id: T1566\n  technique_name: Phishing\n  phrases: [phishing]\n";
// The exact standard-error line expected when no sources file loads; `Contains` below compares
// whole lines, so it must match character for character.
constexpr const char* kNoSources =
    "[sources] no sources.yaml found or all failed to parse; using empty meta";

// Counts lines that begin with `prefix`, so a test can require a message exactly once or not at
// all, which `Contains` cannot express.
int count_lines_starting_with(const std::vector<std::string>& lines, std::string_view prefix) {
  int count = 0;
  for (const auto& line : lines) count += line.starts_with(prefix) ? 1 : 0;
  return count;
}

// With no feed list, the run fails with exactly one "Error: " line, yet ti.db already exists with
// its full schema, so the database is created before the feed list is looked for.
TEST(Startup, MissingFeedListEndsTheRunAfterCreatingTheDatabase) {
  test::Sandbox box;
  const auto run = box.run({"stats"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(count_lines_starting_with(run.err_lines(), "Error: "), 1) << run.err;
  ASSERT_TRUE(box.has_file("ti.db"));
  auto conn = db::Connection::open(box.work_dir() / "ti.db");
  // 14 is the number of tables a fresh database holds.
  EXPECT_EQ(testing::table_names(conn).size(), 14u);
}

// The config folder's feeds.yaml is always read, whatever --feeds names.
TEST(Startup, ConfigFolderFeedListWinsOverTheOption) {
  test::Sandbox box;
  box.add_config("attack_map.yaml", kAttackMap);
  box.write_file("mine.yaml", kFeeds);
  // "feeds: 5" is not a list, so a failing run here means the config copy was read even though
  // --feeds named a valid file.
  box.add_config("feeds.yaml", "feeds: 5\n");
  const auto invalid = box.run({"--feeds", "mine.yaml", "retain"});
  EXPECT_EQ(invalid.status, 1) << invalid.err;

  box.add_config("feeds.yaml", kFeeds);
  // --feeds names a file that does not exist, so status 0 shows the option's file was never
  // opened.
  const auto valid = box.run({"--feeds", "missing.yaml", "retain"});
  EXPECT_EQ(valid.status, 0) << valid.err;
}

// The config folder's list is read whatever --feeds says; the run names
// the list it passes over only when the command line typed one. A working
// folder's feeds.yaml is no typed list, and `ingest --feeds` reads the file
// it names.
TEST(Startup, OnlyATypedFeedListPassedOverIsNamed) {
  test::Sandbox box;
  box.add_config("attack_map.yaml", kAttackMap);
  box.add_config("feeds.yaml", kFeeds);
  // The working folder gets an empty list, so the "loaded: 0 unique" check below can tell which
  // file `ingest --feeds` read.
  box.write_file("feeds.yaml", "feeds: []\n");
  // The note a run prints when it passes over a typed --feeds list for the config folder's list.
  const std::string line = "[feeds] reading " + (box.config_dir() / "feeds.yaml").string() +
                           ", not --feeds feeds.yaml: the config folder beside the program "
                           "comes first";
  struct Case {
    std::vector<std::string> args;
    bool named;
  };
  // Only the last case puts --feeds before the command; after `ingest` or `auto-export` the option
  // belongs to that command, and no note is printed.
  for (const auto& [args, named] : {Case{{"list"}, false}, Case{{"stats"}, false},
                                    Case{{"ingest", "--feeds", "feeds.yaml"}, false},
                                    Case{{"auto-export", "--feeds", "feeds.yaml"}, false},
                                    Case{{"--feeds", "feeds.yaml", "list"}, true}}) {
    // Labels each failure with the argument list of its case.
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto run = box.run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count_lines_starting_with(run.err_lines(), line), named ? 1 : 0) << run.err;
    // `ingest` reads the working folder's empty list, not the config folder's.
    if (args.front() == "ingest") {
      EXPECT_THAT(run.err, HasSubstr("[feeds] loaded: 0 unique"));
    }
  }
}

// Without attack_map.yaml the error names the relative path and then a cause chain: a blank line,
// "Caused by:", and a four-space indent.
TEST(Startup, MissingPhraseMapNamesThePathAndItsCause) {
  test::Sandbox box;
  box.add_config("feeds.yaml", kFeeds);
  const auto run = box.run({"retain"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("Error: failed to read attack map yaml at 'attack_map.yaml'"));
  EXPECT_THAT(run.err, HasSubstr("\n\nCaused by:\n    "));
}

// Feeds and phrase map present but no sources file: the run still succeeds, notes the fallback on
// standard error and prints nothing on standard output.
TEST(Startup, MissingSourcesOnlyPrintsAMessage) {
  test::Sandbox box;
  box.add_config("feeds.yaml", kFeeds);
  box.add_config("attack_map.yaml", kAttackMap);
  const auto run = box.run({"retain"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err_lines(), ::testing::Contains(kNoSources));
  EXPECT_EQ(run.out, "");
}

// A --db inside a folder that does not exist fails, and the folder is not created along the way.
TEST(Startup, DatabaseInAMissingFolderCreatesNothing) {
  test::Sandbox box;
  box.add_config("feeds.yaml", kFeeds);
  box.add_config("attack_map.yaml", kAttackMap);
  const auto run = box.run({"--db", "nowhere/ti.db", "retain"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, StartsWith("Error: "));
  EXPECT_FALSE(box.has_file("nowhere"));
}

// Restores an environment variable of the test process when it goes.
class ScopedEnv {
 public:
  // Saves any earlier value before overwriting; the third argument to setenv, 1, replaces an
  // existing value.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // Puts back the saved value, or removes the variable if it was unset before.
  ~ScopedEnv() { old_ ? (void)::setenv(name_, old_->c_str(), 1) : (void)::unsetenv(name_); }

 private:
  const char* name_;
  // Empty when the variable was unset at construction.
  std::optional<std::string> old_;
};

// The spaced VT_API_KEY from the environment wins over .env and is stored trimmed;
// URLHAUS_AUTH_KEY, unset in the environment, is filled from .env.
TEST(Startup, DotenvFillsOnlyUnsetVariablesAndKeysAreStoredProtected) {
  test::Sandbox box;
  box.add_config("feeds.yaml", kFeeds);
  box.add_config("attack_map.yaml", kAttackMap);
  const auto xdg = (box.root() / "xdg").string();
  box.set_env("XDG_CONFIG_HOME", xdg);
  box.set_env("VT_API_KEY", "  from-environment ");
  box.write_file(".env", "VT_API_KEY=from-dotenv\nURLHAUS_AUTH_KEY=haus-from-dotenv\n");
  const auto run = box.run({"retain"});
  ASSERT_EQ(run.status, 0) << run.err;

  const auto file = box.config_dir() / "secrets.json";
  const auto stored = test::read_text_file(file);
  // No "from-" in the file, so neither key is stored as its plain value.
  EXPECT_THAT(stored, Not(HasSubstr("from-")));
  // Gives this test process the same XDG_CONFIG_HOME the program had, for the decoding below.
  ScopedEnv env("XDG_CONFIG_HOME", xdg);
  const SecretStore store{file, std::chrono::system_clock::now()};
  auto cfg = load_secrets(file);
  EXPECT_EQ(cfg.ver, 1u);
  EXPECT_EQ(decode_stored_vt_key(cfg.vt_api_key.value_or(""), cfg, store), "from-environment");
  EXPECT_EQ(decode_stored_urlhaus_key(cfg.urlhaus_api_key.value_or(""), cfg, store),
            "haus-from-dotenv");
}

TEST(Startup, ResetDbEmptiesTheFileAndTheNextRunRecreatesTables) {
  test::Sandbox box;
  box.add_config("feeds.yaml", kFeeds);
  box.add_config("attack_map.yaml", kAttackMap);
  ASSERT_EQ(box.run({"retain"}).status, 0);
  {
    auto conn = db::Connection::open(box.work_dir() / "ti.db");
    conn.exec(
        "INSERT INTO items(source, source_url, item_url) VALUES ('s', 'u', 'https://a.example/1')");
  }
  const auto reset = box.run({"reset-db"});
  EXPECT_EQ(reset.status, 0) << reset.err;
  EXPECT_EQ(reset.out, "[+] Database reset (all data removed).\n");

  ASSERT_EQ(box.run({"retain"}).status, 0);
  auto conn = db::Connection::open(box.work_dir() / "ti.db");
  // The row inserted above is gone, and the retain run has recreated every table.
  EXPECT_EQ(testing::query_int(conn, "SELECT COUNT(*) FROM items"), 0);
  EXPECT_EQ(testing::table_names(conn).size(), 14u);
}

// The key store never takes the database for its file, by name or by what
// the file is: with VT_API_KEY set, a --db naming the key file, and a key
// file that is a second name of the database, leave the database and the key
// file byte for byte as they were, with a warning that says why.
TEST(Startup, TheKeyStoreNeverTakesTheDatabaseForItsFile) {
  test::Sandbox box;
  box.add_config("feeds.yaml", kFeeds);
  box.add_config("attack_map.yaml", kAttackMap);
  box.seed_database(
      "INSERT INTO items(source, source_url, item_url) VALUES ('s', 'u', 'https://a.example/1')");
  box.set_env("VT_API_KEY", "vt-key");
  const auto key_file = box.config_dir() / "secrets.json";
  const auto database = box.work_dir() / "ti.db";
  for (const bool linked : {false, true}) {
    // Removed first because both copy_file and create_hard_link fail when the target exists.
    std::filesystem::remove(key_file);
    if (linked) {
      std::filesystem::create_hard_link(database, key_file);
    } else {
      // A byte-for-byte copy: the key file then matches the database by content but is a separate
      // file.
      std::filesystem::copy_file(database, key_file);
    }
    const std::string before = test::read_text_file(key_file.string());
    // The copy case names the key file as --db; the linked case names the database, whose second
    // name is the key file.
    const auto run = box.run({"--db", (linked ? database : key_file).string(), "stats"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("VT_API_KEY could not be stored in " + key_file.string() +
                                   ": cannot keep keys in " + key_file.string() +
                                   ": it is the program's database or one of its companion "
                                   "files; give the database a path of its own (--db)"))
        << linked;
    EXPECT_EQ(test::read_text_file(key_file.string()), before) << linked;
    // In both cases `before` equals the database's bytes, so this shows the database was not
    // written either.
    EXPECT_EQ(test::read_text_file(database.string()), before) << linked;
    // No file with ".bad-" in its name may be left in the config folder.
    for (const auto& entry : std::filesystem::directory_iterator(box.config_dir())) {
      EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr(".bad-"))) << linked;
    }
  }
}

}  // namespace
}  // namespace zelvo
