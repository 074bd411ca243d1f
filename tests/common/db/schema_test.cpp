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

class SchemaTest : public ::testing::Test {
 protected:
  // A change, and the rows read after it.
  struct RowsAfterChange {
    const char* change;
    std::vector<std::string> expected;
  };

  // Makes each case's change on a connection of its own, then expects what
  // `read` gives.
  template <class Cases, class Read>
  void expect_after_each_change(const Cases& cases, const Read& read) {
    for (const auto& c : cases) {
      Connection::open(db_path_).exec(c.change);
      EXPECT_EQ(read(), c.expected) << c.change;
    }
  }

  // Makes the file one from before `table` and the spelling keys' triggers,
  // stores `rows` in it, and opens it again with the schema batch.
  void open_older_file(Connection& conn, std::string_view table, std::string_view rows) {
    for (const SchemaTrigger& trigger : SPELLING_KEY_TRIGGERS) {
      conn.exec("DROP TRIGGER " + std::string(trigger.name));
    }
    conn.exec("DROP TABLE " + std::string(table));
    conn.exec(std::string(rows));
    auto opened = Connection::open(db_path_);
    ensure_schema(opened);
  }

  zelvo::testing::TempFolder folder_;
  std::filesystem::path db_path_ = folder_ / "ti.db";
};

TEST_F(SchemaTest, NewFileGetsEveryTableIndexAndWal) {
  auto conn = Connection::open(db_path_);
  ensure_schema(conn);

  EXPECT_THAT(table_names(conn),
              ElementsAre("app_settings", "artifacts", "change_tokens", "ioc_enrichment",
                          "ioc_grouped_values", "ioc_spelling_keys", "iocs", "item_cves",
                          "item_malware", "item_tags", "item_techniques", "items",
                          "stix_identities", "tags", "twitter_checkpoints", "twitter_users"));
  EXPECT_THAT(
      index_names(conn),
      ElementsAre("idx_artifacts_item", "idx_artifacts_kind", "idx_first",
                  "idx_ioc_enrichment_ioc_type", "idx_ioc_spelling_keys_key", "idx_iocs_item",
                  "idx_iocs_type", "idx_iocs_value", "idx_item_cves_cve", "idx_item_cves_item",
                  "idx_item_malware_family", "idx_item_malware_item", "idx_item_tags_item",
                  "idx_item_tags_tag", "idx_item_tech_item", "idx_item_tech_tid", "idx_items_url",
                  "idx_junk", "idx_pub", "idx_stix_identities_id"));
  EXPECT_THAT(query_texts(conn, "PRAGMA journal_mode"), ElementsAre("wal"));
  EXPECT_EQ(query_int(conn, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(query_int(conn, "PRAGMA synchronous"), 1);  // NORMAL

  // The journal mode is kept in the file for later connections.
  auto later = Connection::open(db_path_);
  EXPECT_THAT(query_texts(later, "PRAGMA journal_mode"), ElementsAre("wal"));
}

TEST_F(SchemaTest, SecondRunChangesNothing) {
  auto conn = Connection::open(db_path_);
  ensure_schema(conn);
  conn.exec("INSERT INTO items(source, source_url, item_url) VALUES ('s', 'u', 'a')");
  const auto before = query_texts(conn, "SELECT sql FROM sqlite_master ORDER BY name");

  auto second = Connection::open(db_path_);
  ensure_schema(second);

  EXPECT_EQ(query_texts(second, "SELECT sql FROM sqlite_master ORDER BY name"), before);
  EXPECT_EQ(query_int(second, "SELECT COUNT(*) FROM items"), 1);
}

// Programs started together on a new file each set it up; none may give up
// on the other's locks (a reader that must become a writer is not waited for
// by SQLite itself).
TEST_F(SchemaTest, ConnectionsSettingUpOneNewFileAtOnceAllSucceed) {
  constexpr int kFiles = 40;
  constexpr int kConnections = 4;
  for (int file = 0; file < kFiles; ++file) {
    const auto path = folder_ / ("new" + std::to_string(file) + ".db");
    std::vector<std::string> failures(kConnections);
    {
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
    for (const auto& failure : failures) ASSERT_EQ(failure, "") << "file " << file;
  }
}

TEST_F(SchemaTest, ExistingDifferingItemsTableIsLeftAlone) {
  auto conn = Connection::open(db_path_);
  conn.exec(
      "CREATE TABLE items (id INTEGER PRIMARY KEY, item_url TEXT, published_at TEXT, "
      "first_seen_at TEXT, is_junk INTEGER, legacy TEXT)");
  const auto before = query_texts(conn, "SELECT sql FROM sqlite_master WHERE name='items'");

  ensure_schema(conn);

  EXPECT_EQ(query_texts(conn, "SELECT sql FROM sqlite_master WHERE name='items'"), before);
  EXPECT_EQ(table_names(conn).size(), 16u);
}

// Every change to the indicator rows, their enrichment or the recorded
// identities, by any connection, gives its token a fresh value in the same
// transaction; a change elsewhere, or a change rolled back, leaves both.
TEST_F(SchemaTest, ChangeTokensMoveWithEveryChangeOfTheirRowsOnly) {
  auto conn = Connection::open(db_path_);
  ensure_schema(conn);
  conn.exec("INSERT INTO items(id, source, source_url, item_url) VALUES (1, 's', 'u', 'a')");
  const auto tokens = [&] {
    return query_texts(conn, "SELECT hex(indicators) || ' ' || hex(identities) FROM change_tokens");
  };
  const struct {
    const char* change;
    bool indicators;
    bool identities;
  } cases[] = {
      {"INSERT INTO iocs(id, item_id, type, value) VALUES (1, 1, 'ip', '10.0.0.1')", true, false},
      {"UPDATE iocs SET value = '10.0.0.2'", true, false},
      {"INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES ('10.0.0.2', 'ip', 5)", true,
       false},
      {"UPDATE ioc_enrichment SET enriched_at = '2024-01-01'", true, false},
      {"INSERT INTO stix_identities VALUES ('ip', '10.0.0.2', 'indicator--x', 't')", false, true},
      {"UPDATE stix_identities SET created = 'u'", false, true},
      {"DELETE FROM stix_identities", false, true},
      {"DELETE FROM ioc_enrichment", true, false},
      {"DELETE FROM iocs", true, false},
      {"INSERT INTO ioc_grouped_values(type, value) VALUES ('ip', '10.0.0.9')", true, false},
      {"UPDATE items SET title = 'changed'", false, false},
      {"BEGIN; INSERT INTO iocs(item_id, type, value) VALUES (1, 'ip', '10.0.0.3'); ROLLBACK",
       false, false},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> before = tokens();
    ASSERT_EQ(before.size(), 1u);
    Connection::open(db_path_).exec(c.change);
    const std::vector<std::string> after = tokens();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(before[0].substr(0, 32) != after[0].substr(0, 32), c.indicators) << c.change;
    EXPECT_EQ(before[0].substr(33) != after[0].substr(33), c.identities) << c.change;
  }
}

// Every digest, CVE id and IPv6 address stored, whoever stores it, has its
// spelling key while a row holds it: the lower case of a digest, the
// capitals of a CVE id, none yet for an IPv6 address; other values have no
// key. A file from before the keys gets those of its rows with the table.
TEST_F(SchemaTest, SpellingKeysFollowTheIndicatorRows) {
  auto conn = Connection::open(db_path_);
  ensure_schema(conn);
  conn.exec("INSERT INTO items(id, source, source_url, item_url) VALUES (1, 's', 'u', 'a')");
  const auto keys = [&] {
    return query_texts(conn,
                       "SELECT type || ' ' || value || ' ' || COALESCE(key, '-') "
                       "FROM ioc_spelling_keys ORDER BY 1");
  };
  const RowsAfterChange cases[] = {
      {"INSERT INTO iocs(id, item_id, type, value) VALUES (1, 1, 'md5', 'AbC'), "
       "(2, 1, 'cve', 'cve-1'), (3, 1, 'ip', '2001:DB8::1'), (4, 1, 'ip', '10.0.0.1'), "
       "(5, 1, 'domain', 'A.example'), (6, 1, 'sha256', 'abc')",
       {"cve cve-1 CVE-1", "ip 2001:DB8::1 -", "md5 AbC abc", "sha256 abc abc"}},
      {"UPDATE iocs SET value = 'DEF' WHERE id = 1",
       {"cve cve-1 CVE-1", "ip 2001:DB8::1 -", "md5 DEF def", "sha256 abc abc"}},
      {"UPDATE iocs SET type = 'url' WHERE id = 6",
       {"cve cve-1 CVE-1", "ip 2001:DB8::1 -", "md5 DEF def"}},
      {"INSERT INTO items(id, source, source_url, item_url) VALUES (2, 's', 'u', 'b');"
       "INSERT INTO iocs(id, item_id, type, value) VALUES (7, 2, 'cve', 'cve-1')",
       {"cve cve-1 CVE-1", "ip 2001:DB8::1 -", "md5 DEF def"}},
      {"DELETE FROM iocs WHERE id IN (2, 3)", {"cve cve-1 CVE-1", "md5 DEF def"}},
      {"DELETE FROM iocs WHERE id = 7", {"md5 DEF def"}},
  };
  expect_after_each_change(cases, keys);

  open_older_file(conn, "ioc_spelling_keys",
                  "INSERT INTO iocs(id, item_id, type, value) VALUES (8, 1, 'ip', '2001:db8::2')");
  EXPECT_THAT(keys(), ElementsAre("ip 2001:db8::2 -", "md5 DEF def"));
}

// A value stored in more than one row of its type, or sharing its spelling
// key with another value, is kept as one that may be one of a group, so a
// reader needs one look-up; an IPv6 address joins once its key is filled
// in, a value leaves with its last row, and a file from before the table
// gets the values of its rows with it.
TEST_F(SchemaTest, ValuesThatMayBeOneOfAGroupFollowTheRowsAndKeys) {
  auto conn = Connection::open(db_path_);
  ensure_schema(conn);
  conn.exec(
      "INSERT INTO items(id, source, source_url, item_url) VALUES (1, 's', 'u', 'a'), "
      "(2, 's', 'u', 'b')");
  const auto grouped = [&] {
    return query_texts(conn, "SELECT type || ' ' || value FROM ioc_grouped_values ORDER BY 1");
  };
  const RowsAfterChange cases[] = {
      {"INSERT INTO iocs(id, item_id, type, value) VALUES (1, 1, 'md5', 'AbC'), "
       "(2, 1, 'md5', 'abc'), (3, 1, 'domain', 'a.example'), (4, 1, 'ip', '2001:DB8::1'), "
       "(5, 1, 'sha1', 'abc'), (6, 1, 'url', 'a.example')",
       {"md5 AbC", "md5 abc"}},
      {"INSERT INTO iocs(id, item_id, type, value) VALUES (7, 2, 'domain', 'a.example'), "
       "(8, 2, 'ip', '2001:db8::1')",
       {"domain a.example", "md5 AbC", "md5 abc"}},
      {"UPDATE ioc_spelling_keys SET key = '2001:db8::1' WHERE type = 'ip'",
       {"domain a.example", "ip 2001:DB8::1", "ip 2001:db8::1", "md5 AbC", "md5 abc"}},
      {"UPDATE iocs SET value = 'CVE-2' WHERE id = 5; UPDATE iocs SET type = 'cve' WHERE id = 5;"
       "INSERT INTO iocs(id, item_id, type, value) VALUES (9, 2, 'cve', 'CVE-2')",
       {"cve CVE-2", "domain a.example", "ip 2001:DB8::1", "ip 2001:db8::1", "md5 AbC", "md5 abc"}},
      {"DELETE FROM iocs WHERE id IN (2, 7, 9)",
       {"cve CVE-2", "domain a.example", "ip 2001:DB8::1", "ip 2001:db8::1", "md5 AbC"}},
  };
  expect_after_each_change(cases, grouped);

  open_older_file(conn, "ioc_grouped_values",
                  "INSERT INTO iocs(id, item_id, type, value) VALUES (10, 1, 'sha256', 'DEF'), "
                  "(11, 2, 'sha256', 'def'), (12, 2, 'url', 'a.example')");
  EXPECT_THAT(grouped(), ElementsAre("ip 2001:DB8::1", "ip 2001:db8::1", "sha256 DEF", "sha256 def",
                                     "url a.example"));
}

TEST_F(SchemaTest, FailingStatementEndsBatchWithItsError) {
  auto conn = Connection::open(db_path_);
  conn.exec("CREATE TABLE items (id INTEGER PRIMARY KEY, title TEXT)");
  try {
    ensure_schema(conn);
    FAIL() << "the index on a missing column must fail";
  } catch (const Error& error) {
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
  conn_.exec("DELETE FROM items WHERE id=1");
  EXPECT_THAT(query_texts(conn_, "SELECT cve FROM item_cves"), ElementsAre("CVE-2024-0002"));
  EXPECT_EQ(query_int(conn_, "SELECT COUNT(*) FROM item_malware"), 0);
}

TEST_F(SchemaKeysTest, NaturalKeysAreUnique) {
  EXPECT_THROW(conn_.exec("INSERT INTO items(source, source_url, item_url) VALUES ('s', 'u', 'a')"),
               Error);
  conn_.exec("INSERT INTO iocs(item_id, type, value) VALUES (1, 'ip', '10.0.0.1')");
  EXPECT_THROW(conn_.exec("INSERT INTO iocs(item_id, type, value) VALUES (1, 'ip', '10.0.0.1')"),
               Error);
  EXPECT_THROW(conn_.exec("INSERT INTO iocs(item_id, type, value) VALUES (99, 'ip', '10.0.0.1')"),
               Error);
}

}  // namespace
}  // namespace zelvo::db
