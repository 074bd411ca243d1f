/*
 * Checks what ensure_schema does to a SQLite file. On a new file it creates the fourteen listed
 * tables and nineteen listed indexes and sets WAL, foreign keys and NORMAL sync. On a second run,
 * or over an existing items table that differs, it changes nothing. The change_tokens row holds
 * two blobs that get fresh values when indicator or identity rows change; one test follows them
 * and another counts virtual-machine steps per stored indicator for each kind of writer. The
 * remaining tests check that earlier token forms are rebuilt at the first writable open, that a
 * failing statement stops the batch, and that the foreign and unique keys hold.
 */
#include "common/db/schema.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/db_queries.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::db {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using zelvo::testing::index_names;
using zelvo::testing::query_int;
using zelvo::testing::query_texts;
using zelvo::testing::table_names;

// Each test gets its own temporary folder, so no two tests share a database file.
class SchemaTest : public ::testing::Test {
 protected:
  zelvo::testing::TempFolder folder_;
  // folder_ is declared first, so it is built before this initializer reads it.
  std::filesystem::path db_path_ = folder_ / "ti.db";
};

TEST_F(SchemaTest, NewFileGetsEveryTableIndexAndWal) {
  auto conn = Connection::open(db_path_);
  ensure_schema(conn);

  // The expected names are in alphabetical order and ElementsAre checks order, so table_names
  // yields them sorted; a new table must be inserted at its sorted place here.
  EXPECT_THAT(table_names(conn),
              ElementsAre("app_settings", "artifacts", "change_tokens", "ioc_enrichment", "iocs",
                          "item_cves", "item_malware", "item_tags", "item_techniques", "items",
                          "stix_identities", "tags", "twitter_checkpoints", "twitter_users"));
  EXPECT_THAT(index_names(conn),
              ElementsAre("idx_artifacts_item", "idx_artifacts_kind", "idx_first",
                          "idx_ioc_enrichment_ioc_type", "idx_iocs_item", "idx_iocs_type",
                          "idx_iocs_value", "idx_item_cves_cve", "idx_item_cves_item",
                          "idx_item_malware_family", "idx_item_malware_item", "idx_item_tags_item",
                          "idx_item_tags_tag", "idx_item_tech_item", "idx_item_tech_tid",
                          "idx_items_url", "idx_junk", "idx_pub", "idx_stix_identities_id"));
  EXPECT_THAT(query_texts(conn, "PRAGMA journal_mode"), ElementsAre("wal"));
  EXPECT_EQ(query_int(conn, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(query_int(conn, "PRAGMA synchronous"), 1);  // NORMAL

  // The journal mode is kept in the file for later connections.
  auto later = Connection::open(db_path_);
  EXPECT_THAT(query_texts(later, "PRAGMA journal_mode"), ElementsAre("wal"));
}

// Compares the SQL text of every schema object before and after a second ensure_schema, so any
// object dropped, recreated with other text or added would show.
TEST_F(SchemaTest, SecondRunChangesNothing) {
  auto conn = Connection::open(db_path_);
  ensure_schema(conn);
  // The stored row shows that the second run keeps data as well as the schema.
  conn.exec("INSERT INTO items(source, source_url, item_url) VALUES ('s', 'u', 'a')");
  const auto before = query_texts(conn, "SELECT sql FROM sqlite_master ORDER BY name");

  // A fresh connection, so the second ensure_schema runs the way a later start of the program
  // would, with nothing carried over in conn.
  auto second = Connection::open(db_path_);
  ensure_schema(second);

  EXPECT_EQ(query_texts(second, "SELECT sql FROM sqlite_master ORDER BY name"), before);
  EXPECT_EQ(query_int(second, "SELECT COUNT(*) FROM items"), 1);
}

// Programs started together on a new file each set it up; none may give up
// on the other's locks (a reader that must become a writer is not waited for
// by SQLite itself).
TEST_F(SchemaTest, ConnectionsSettingUpOneNewFileAtOnceAllSucceed) {
  // Forty new files with four racing connections each make it likely that an interleaving of the
  // setups where one reader must become a writer happens at least once.
  constexpr int kFiles = 40;
  constexpr int kConnections = 4;
  for (int file = 0; file < kFiles; ++file) {
    const auto path = folder_ / ("new" + std::to_string(file) + ".db");
    // Each thread writes only its own slot, so no lock is needed; an empty string means that
    // thread succeeded.
    std::vector<std::string> failures(kConnections);
    {
      // Each jthread joins when it is destroyed at the end of this block, so every thread has
      // finished before failures is read below.
      std::vector<std::jthread> starts;
      for (int i = 0; i < kConnections; ++i) {
        starts.emplace_back([&, i] {
          try {
            auto conn = Connection::open(path);
            ensure_schema(conn);
          } catch (const std::exception& error) {
            failures[i] = error.what();
          }
        });
      }
    }
    // ASSERT stops at the first file with a failure and names that file's number.
    for (const auto& failure : failures) ASSERT_EQ(failure, "") << "file " << file;
  }
}

TEST_F(SchemaTest, ExistingDifferingItemsTableIsLeftAlone) {
  auto conn = Connection::open(db_path_);
  // The table keeps published_at, which an index of the schema needs (see
  // FailingStatementEndsBatchWithItsError), while its other columns differ from the schema's items
  // table.
  conn.exec(
      "CREATE TABLE items (id INTEGER PRIMARY KEY, item_url TEXT, published_at TEXT, "
      "first_seen_at TEXT, is_junk INTEGER, legacy TEXT)");
  const auto before = query_texts(conn, "SELECT sql FROM sqlite_master WHERE name='items'");

  ensure_schema(conn);

  EXPECT_EQ(query_texts(conn, "SELECT sql FROM sqlite_master WHERE name='items'"), before);
  // The other tables are still created beside the kept items table, giving the full fourteen.
  EXPECT_EQ(table_names(conn).size(), 14u);
}

// Every change to the indicator rows, their enrichment or the recorded
// identities gives its token a fresh value in the same transaction, whether
// the program's own connection makes it or another program's (through the
// file's triggers); a change elsewhere, or a change rolled back, leaves both.
TEST_F(SchemaTest, ChangeTokensMoveWithEveryChangeOfTheirRowsOnly) {
  auto conn = Connection::open(db_path_);
  ensure_schema(conn);
  conn.exec("INSERT INTO items(id, source, source_url, item_url) VALUES (1, 's', 'u', 'a')");
  // Each call returns a single string of two hex-encoded blobs joined by a space, for example 32
  // hex digits, a space, then 32 more; the comparisons below split it at characters 0–31 and from
  // 33 onward.
  const auto tokens = [&] {
    return query_texts(conn, "SELECT hex(indicators) || ' ' || hex(identities) FROM change_tokens");
  };
  // Each case gives the SQL to run and whether the indicators and identities tokens must move. A
  // change to items moves neither token. A rolled-back insert moves neither, because the token
  // update is undone with it. A rollback to a savepoint followed by a committed insert moves the
  // indicators token once.
  const struct {
    const char* change;
    bool indicators;
    bool identities;
  } cases[] = {
      {"INSERT INTO iocs(item_id, type, value) VALUES (1, 'ip', '10.0.0.1')", true, false},
      {"UPDATE iocs SET value = '10.0.0.2'", true, false},
      {"INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES ('10.0.0.2', 'ip', 5)", true,
       false},
      {"UPDATE ioc_enrichment SET enriched_at = '2024-01-01'", true, false},
      {"INSERT INTO stix_identities VALUES ('ip', '10.0.0.2', 'indicator--x', 't')", false, true},
      {"UPDATE stix_identities SET created = 'u'", false, true},
      {"DELETE FROM stix_identities", false, true},
      {"DELETE FROM ioc_enrichment", true, false},
      {"DELETE FROM iocs", true, false},
      {"UPDATE items SET title = 'changed'", false, false},
      {"BEGIN; INSERT INTO iocs(item_id, type, value) VALUES (1, 'ip', '10.0.0.3'); ROLLBACK",
       false, false},
      {"BEGIN; SAVEPOINT a; INSERT INTO iocs(item_id, type, value) VALUES (1, 'ip', '10.0.0.4');"
       "ROLLBACK TO a; INSERT INTO iocs(item_id, type, value) VALUES (1, 'ip', '10.0.0.5');"
       "COMMIT",
       true, false},
      {"DELETE FROM iocs", true, false},
  };
  // Runs every case through the program's own connection and then through open_as_other_program.
  // The final DELETE FROM iocs empties the table again, so the second pass can insert the same
  // values without hitting the unique key.
  for (const bool own : {true, false}) {
    for (const auto& c : cases) {
      // Exactly one token row must exist before and after every change.
      const std::vector<std::string> before = tokens();
      ASSERT_EQ(before.size(), 1u);
      (own ? Connection::open(db_path_) : Connection::open_as_other_program(db_path_))
          .exec(c.change);
      const std::vector<std::string> after = tokens();
      ASSERT_EQ(after.size(), 1u);
      EXPECT_EQ(before[0].substr(0, 32) != after[0].substr(0, 32), c.indicators)
          << c.change << (own ? " (own)" : " (other)");
      EXPECT_EQ(before[0].substr(33) != after[0].substr(33), c.identities)
          << c.change << (own ? " (own)" : " (other)");
    }
  }
}

// What a stored indicator row costs each writer, in operations of SQLite's
// virtual machine: the program's own connection pays what a file without
// any trigger costs (the form before the tokens) and moves the token once
// per transaction, in that transaction; another program pays at most the
// token trigger per row beside it. A trigger a file holds of its own makes
// the program run the file's triggers too.
TEST_F(SchemaTest, AStoredIndicatorCostsTheProgramNoTriggerAndOneTokenMovePerTransaction) {
  constexpr int kRows = 50;
  constexpr std::int64_t kTokenTriggerSteps = 24;
  // Inserts kRows rows in one transaction through a single prepared statement and returns the
  // average VM steps per row (vm_steps divided by kRows, truncated), plus the indicators token
  // read after each of the first two rows. The connection is taken by value, so it closes when the
  // lambda returns.
  const auto steps_per_row = [&](Connection conn, int first_id, bool has_tokens = true) {
    std::vector<std::string> tokens_seen;
    // Turns foreign keys on for every writer, so every run pays the same key check and only
    // trigger work differs.
    conn.exec("PRAGMA foreign_keys = ON");
    Transaction transaction(conn);
    auto insert = conn.prepare(
        "INSERT OR IGNORE INTO iocs(item_id, type, value, first_seen_at, ingested_at) "
        "VALUES (1, 'md5', ?1, 't', 't')");
    for (int row = 0; row < kRows; ++row) {
      insert.bind(1, "v" + std::to_string(first_id + row));
      insert.run();
      insert.reset();
      // Reading the token on the writing connection inside its open transaction shows whether the
      // token moved during the transaction and whether the second row moved it again.
      if (row < 2 && has_tokens) {
        tokens_seen.push_back(query_texts(conn, "SELECT hex(indicators) FROM change_tokens")[0]);
      }
    }
    transaction.commit();
    return std::pair(insert.vm_steps() / kRows, tokens_seen);
  };
  {
    auto conn = Connection::open(db_path_);
    ensure_schema(conn);
    conn.exec("INSERT INTO items(id, source, source_url, item_url) VALUES (1, 's', 'u', 'a')");
  }
  // Built from SCHEMA_SQL alone, without ensure_schema, so it has no token machinery (hence
  // has_tokens is false) and gives the baseline cost.
  auto plain = Connection::open(folder_ / "plain.db");
  plain.exec(std::string(SCHEMA_SQL));
  plain.exec("INSERT INTO items(id, source, source_url, item_url) VALUES (1, 's', 'u', 'a')");
  const std::int64_t without_triggers = steps_per_row(std::move(plain), 0, false).first;

  auto reader = Connection::open(db_path_);
  const auto before = query_texts(reader, "SELECT hex(indicators) FROM change_tokens");
  // The first ids 0, 1000 and 2000 keep each run's values distinct, so INSERT OR IGNORE really
  // stores every row instead of skipping it as a duplicate.
  const auto [own, own_tokens] = steps_per_row(Connection::open(db_path_), 0);
  // Equal to the baseline, so no trigger runs on the program's own inserts.
  EXPECT_EQ(own, without_triggers);
  ASSERT_EQ(own_tokens.size(), 2u);
  EXPECT_NE(own_tokens[0], before[0]) << "moved in the transaction";
  EXPECT_EQ(own_tokens[1], own_tokens[0]) << "moved once per transaction";

  const auto [other, other_tokens] =
      steps_per_row(Connection::open_as_other_program(db_path_), 1000);
  // Another program pays for the token trigger: more than the baseline, but no more than
  // kTokenTriggerSteps per row above it.
  EXPECT_GT(other, without_triggers);
  EXPECT_LE(other, without_triggers + kTokenTriggerSteps);
  EXPECT_NE(other_tokens[1], other_tokens[0]) << "the trigger moves it with every row";

  // Gives the file a trigger of its own, which per the comment above makes the program run the
  // file's triggers as well.
  Connection::open(db_path_).exec(
      "CREATE TABLE audit (value TEXT);"
      "CREATE TRIGGER iocs_audit AFTER INSERT ON iocs BEGIN INSERT INTO audit VALUES (NEW.value); "
      "END");
  const auto [audited, audited_tokens] = steps_per_row(Connection::open(db_path_), 2000);
  EXPECT_GT(audited, other);
  // The reader sees all kRows audit rows, so the added trigger ran once per insert.
  EXPECT_EQ(query_int(reader, "SELECT count(*) FROM audit"), kRows);
  // The token moves between rows, showing that the file's token triggers ran alongside the added
  // one.
  EXPECT_NE(audited_tokens[1], audited_tokens[0]);
}

// The tokens are whole or absent: a file from before them, one where they
// are half made (a trigger or their row missing) and one that still keeps
// what an earlier form kept for the TAXII server (the spelling keys and
// grouped values with their triggers) are each brought to the whole form
// by one transaction at their first writable open, and the rows stored
// stay; a plain insert by another program then succeeds.
TEST_F(SchemaTest, EveryEarlierFormOfTheTokensIsMadeWholeAtTheFirstWritableOpen) {
  // Tables and triggers of an earlier form, including a trigger that moves the indicators token
  // whenever a spelling key is inserted.
  const std::string retired =
      "CREATE TABLE ioc_spelling_keys (type TEXT NOT NULL, value TEXT NOT NULL, key TEXT, "
      "PRIMARY KEY (type, value)) WITHOUT ROWID;"
      "CREATE INDEX idx_ioc_spelling_keys_key ON ioc_spelling_keys (type, key);"
      "CREATE TABLE ioc_grouped_values (type TEXT NOT NULL, value TEXT NOT NULL, "
      "PRIMARY KEY (type, value)) WITHOUT ROWID;"
      "CREATE TRIGGER iocs_insert_spelling_key AFTER INSERT ON iocs BEGIN INSERT OR IGNORE INTO "
      "ioc_spelling_keys(type, value, key) VALUES (NEW.type, NEW.value, NULL); END;"
      "CREATE TRIGGER iocs_delete_grouped_value AFTER DELETE ON iocs BEGIN DELETE FROM "
      "ioc_grouped_values WHERE value = OLD.value; END;"
      "CREATE TRIGGER ioc_spelling_keys_insert_changes_token AFTER INSERT ON ioc_spelling_keys "
      "BEGIN UPDATE change_tokens SET indicators = randomblob(16); END;";
  // Removes every token table and token trigger, giving the form from before the tokens existed.
  std::string without_tokens = "DROP TABLE change_tokens; DROP TABLE stix_identities;";
  for (const SchemaTrigger& trigger : CHANGE_TOKEN_TRIGGERS) {
    without_tokens += "DROP TRIGGER IF EXISTS " + std::string(trigger.name) + ";";
  }
  const struct {
    const char* form;
    std::string change;
  } cases[] = {
      {"before the tokens", without_tokens},
      {"a trigger missing", "DROP TRIGGER iocs_insert_changes_token"},
      {"their row missing", "DELETE FROM change_tokens"},
      {"the spelling keys kept", retired},
      {"the spelling keys without the tokens", "DROP TABLE change_tokens;" + retired},
  };
  // A file that ensure_schema builds from nothing supplies the expected type, name and table of
  // every schema object.
  auto whole = Connection::open(folder_ / "whole.db");
  ensure_schema(whole);
  const auto schema = [](Connection& conn) {
    return query_texts(conn,
                       "SELECT type || ' ' || name || ' ' || tbl_name FROM sqlite_master "
                       "ORDER BY name");
  };
  const std::vector<std::string> expected = schema(whole);
  for (const auto& c : cases) {
    const auto path = folder_ / (std::string(c.form) + ".db");
    {
      // Stores one item and one indicator before the file is put into the earlier form, so the
      // count checks below show that rows survive the repair.
      auto made = Connection::open_as_other_program(path);
      ensure_schema(made);
      made.exec(
          "INSERT INTO items(id, source, source_url, item_url) VALUES (1, 's', 'u', 'a');"
          "INSERT INTO iocs(item_id, type, value) VALUES (1, 'md5', 'ABC')");
      made.exec(c.change);
    }
    // The first writable open; ensure_schema must bring the file to the whole form.
    auto opened = Connection::open(path);
    ensure_schema(opened);
    EXPECT_EQ(schema(opened), expected) << c.form;
    EXPECT_EQ(query_int(opened, "SELECT count(*) FROM change_tokens"), 1) << c.form;
    EXPECT_EQ(query_int(opened, "SELECT count(*) FROM iocs"), 1) << c.form;
    auto other = Connection::open_as_other_program(path);
    // 'abc' differs from the stored 'ABC' only in case; the count of 2 shows it is stored as its
    // own row instead of being rejected.
    other.exec("INSERT INTO iocs(item_id, type, value) VALUES (1, 'md5', 'abc')");
    EXPECT_EQ(query_int(other, "SELECT count(*) FROM iocs"), 2) << c.form;
  }
}

TEST_F(SchemaTest, FailingStatementEndsBatchWithItsError) {
  auto conn = Connection::open(db_path_);
  // This items table has no published_at, so the schema's index on that column fails.
  conn.exec("CREATE TABLE items (id INTEGER PRIMARY KEY, title TEXT)");
  try {
    ensure_schema(conn);
    FAIL() << "the index on a missing column must fail";
  } catch (const Error& error) {
    // The error text names the missing column.
    EXPECT_THAT(error.what(), HasSubstr("published_at"));
  }
  // Statements before the failing one stay applied, later ones did not run.
  EXPECT_THAT(table_names(conn), ElementsAre("items"));
  EXPECT_THAT(query_texts(conn, "PRAGMA journal_mode"), ElementsAre("wal"));
}

TEST_F(SchemaTest, NotADatabaseFails) {
  { std::ofstream(db_path_) << "this is not an SQLite file, just some text long enough to matter"; }
  auto conn = Connection::open(db_path_);
  EXPECT_THROW(ensure_schema(conn), Error);
}

// conn_ is initialized when the fixture is constructed, before SetUp runs, so SetUp can use it to
// create the schema and items 1 and 2.
class SchemaKeysTest : public SchemaTest {
 protected:
  void SetUp() override {
    ensure_schema(conn_);
    conn_.exec(
        "INSERT INTO items(id, source, source_url, item_url) VALUES (1, 's', 'u', 'a'), "
        "(2, 's', 'u', 'b')");
  }
  Connection conn_ = Connection::open(db_path_);
};

TEST_F(SchemaKeysTest, ItemWithIndicatorCannotBeDeleted) {
  conn_.exec("INSERT INTO iocs(item_id, type, value) VALUES (1, 'ip', '10.0.0.1')");
  try {
    // Item 1 still has an indicator, so the foreign key rejects the delete.
    conn_.exec("DELETE FROM items WHERE id=1");
    FAIL() << "foreign key must hold";
  } catch (const Error& error) {
    EXPECT_EQ(error.code(), 787);  // SQLITE_CONSTRAINT_FOREIGNKEY
  }
  EXPECT_EQ(query_int(conn_, "SELECT COUNT(*) FROM items"), 2);
}

TEST_F(SchemaKeysTest, CveAndMalwareRowsGoWithTheirItem) {
  conn_.exec(
      "INSERT INTO item_cves(item_id, cve) VALUES (1, 'CVE-2024-0001'), (2, 'CVE-2024-0002')");
  conn_.exec("INSERT INTO item_malware(item_id, family) VALUES (1, 'Emotet')");
  // Deleting item 1 removes its CVE and malware rows; item 2's CVE row stays.
  conn_.exec("DELETE FROM items WHERE id=1");
  EXPECT_THAT(query_texts(conn_, "SELECT cve FROM item_cves"), ElementsAre("CVE-2024-0002"));
  EXPECT_EQ(query_int(conn_, "SELECT COUNT(*) FROM item_malware"), 0);
}

TEST_F(SchemaKeysTest, NaturalKeysAreUnique) {
  // These are the same source, source_url and item_url values as item 1.
  EXPECT_THROW(conn_.exec("INSERT INTO items(source, source_url, item_url) VALUES ('s', 'u', 'a')"),
               Error);
  conn_.exec("INSERT INTO iocs(item_id, type, value) VALUES (1, 'ip', '10.0.0.1')");
  EXPECT_THROW(conn_.exec("INSERT INTO iocs(item_id, type, value) VALUES (1, 'ip', '10.0.0.1')"),
               Error);
  // No item 99 exists, so the foreign key rejects this insert even though it is not a duplicate
  // row.
  EXPECT_THROW(conn_.exec("INSERT INTO iocs(item_id, type, value) VALUES (99, 'ip', '10.0.0.1')"),
               Error);
}

}  // namespace
}  // namespace zelvo::db
