// The recorded identities kept in memory: what a table read from the file
// finds (the rows a page's join would find, no more), the size it refuses,
// and when pages of one state read it.

#include "publish/taxii_server/detail/kept_identities.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "publish/exports/stix_identities.hpp"
#include "publish/taxii_server/detail/identity_recorder.hpp"
#include "publish/taxii_server/detail/snapshot_key.hpp"
#include "support/eventually.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::publish::detail {
namespace {

class KeptIdentitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db::Connection conn = db::Connection::open(folder_ / "ti.db");
    db::ensure_schema(conn);
  }

  db::CachedConnection connection() const {
    return db::CachedConnection(db::Connection::open(folder_ / "ti.db"));
  }

  // Records `count` domains d1.example ... with ids indicator--1 ...
  static void record_domains(db::CachedConnection& conn, int count) {
    conn.connection().exec(fmt::format(R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {})
INSERT INTO stix_identities(type, value, id, created)
  SELECT 'domain', 'd' || i || '.example', 'indicator--' || i, '2020-01-01T00:00:00.000Z' FROM n;
)sql",
                                       count));
  }

  // Stores `count` domains v<first>.example ... that give objects and are
  // not recorded.
  void store_values(int first, int count) const {
    db::Connection conn = db::Connection::open(folder_ / "ti.db");
    conn.exec(fmt::format(R"sql(
INSERT OR IGNORE INTO items(id, source, source_url, item_url, title) VALUES (1, 's', 's', 'u', 't');
CREATE TEMP TABLE n AS WITH RECURSIVE n(i) AS (SELECT {0} UNION ALL SELECT i + 1 FROM n WHERE i < {1})
  SELECT i FROM n;
INSERT INTO iocs(item_id, type, value, first_seen_at)
  SELECT 1, 'domain', 'v' || i || '.example', '2020-01-01T00:00:00Z' FROM temp.n;
INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) SELECT 'v' || i || '.example', 'domain', 5 FROM temp.n;
)sql",
                          first, first + count - 1));
  }

  std::int64_t recorded_count() const {
    db::Connection conn = db::Connection::open(folder_ / "ti.db");
    auto count = conn.prepare("SELECT count(*) FROM stix_identities");
    count.step();
    return count.column_int64(0);
  }

  // Every row of stix_identities is found in `table` as `read` (a table
  // read from the file) finds it, `table` holds no other, and it gives the
  // "created" of every id as the file does.
  static void expect_same_rows(db::CachedConnection& conn, const IdentityTable& read,
                               const IdentityTable& table) {
    EXPECT_EQ(table.size(), read.size());
    ASSERT_TRUE(table.answers_by_id());
    db::Statement rows = conn.connection().prepare("SELECT type, value, id FROM stix_identities");
    while (rows.step()) {
      const std::string type = rows.column_text(0);
      const std::string value = rows.column_text(1);
      const std::optional<KeptIdentity> expected = read.find(type, value);
      const std::optional<KeptIdentity> found = table.find(type, value);
      ASSERT_TRUE(expected && found) << value;
      EXPECT_EQ(found->id, expected->id);
      EXPECT_EQ(found->created, expected->created);
      const std::string id = rows.column_text(2);
      EXPECT_EQ(table.created_of(id), recorded_created(conn, id)) << id;
    }
    EXPECT_FALSE(table.created_of("indicator--none"));
  }

  // The table `kept` keeps for the state the file holds now is the one read
  // from it.
  void expect_kept_for_the_file(const KeptIdentities& kept) const {
    db::CachedConnection conn = connection();
    const db::ReadTransaction snapshot(conn.connection());
    SnapshotKeys keys;
    const std::optional<SnapshotKey> key = keys.read(conn);
    ASSERT_TRUE(key);
    const std::shared_ptr<const IdentityTable> table = kept.find(key->identities);
    ASSERT_TRUE(table);
    expect_same_rows(conn, *IdentityTable::read(conn).table, *table);
  }

  testing::TempFolder folder_;
};

struct Expected {
  std::string type;
  std::string value;
  std::optional<std::string> id;  // none: not found
  std::string created;
};

TEST_F(KeptIdentitiesTest, FindsTheRowsWhoseColumnsAreAllTexts) {
  db::CachedConnection conn = connection();
  conn.connection().exec(R"sql(
INSERT INTO stix_identities(type, value, id, created) VALUES
 ('md5', '0cc175b9c0f1b6a831c399e269772661', 'indicator--1', '2020-01-01T00:00:00.000Z'),
 ('md5', '0CC175B9C0F1B6A831C399E269772661', 'indicator--1', '2020-01-01T00:00:00.000Z'),
 ('domain', 'a' || char(10) || 'b', 'indicator--2', 'not a time'),
 ('domain', 'a', 'indicator--3', ''),
 ('domain', 'nul' || char(0) || 'x', 'indicator--4', '2021-01-01T00:00:00.000Z'),
 ('domain', 'blob-created', 'indicator--5', x'00ff'),
 ('domain', 'number-created', 'indicator--6', 17),
 ('domain', CAST('blob-value' AS BLOB), 'indicator--7', '2022-01-01T00:00:00.000Z'),
 ('cve', 'CVE-2024-0001', 'vulnerability--8', '2023-01-01T00:00:00.000Z');
)sql");
  const IdentityReading reading = IdentityTable::read(conn);
  ASSERT_TRUE(reading.table);
  EXPECT_EQ(reading.rows, 9u);
  EXPECT_EQ(reading.table->size(), 7u);
  // The row of a blob "created" is the one the file finds by its id.
  EXPECT_FALSE(reading.table->answers_by_id());
  const Expected cases[] = {
      {"md5", "0cc175b9c0f1b6a831c399e269772661", "indicator--1", "2020-01-01T00:00:00.000Z"},
      {"md5", "0CC175B9C0F1B6A831C399E269772661", "indicator--1", "2020-01-01T00:00:00.000Z"},
      {"md5", "0cc175b9c0f1b6a831c399e26977266", std::nullopt, ""},
      {"domain", "a\nb", "indicator--2", "not a time"},
      {"domain", "a", "indicator--3", ""},
      {"domain\na", "b", std::nullopt, ""},
      {"domain", std::string("nul\0x", 5), "indicator--4", "2021-01-01T00:00:00.000Z"},
      {"domain", "nul", std::nullopt, ""},
      {"domain", "blob-created", std::nullopt, ""},
      {"domain", "number-created", "indicator--6", "17"},  // the column's affinity made it text
      {"domain", "blob-value", std::nullopt, ""},
      {"ip", "CVE-2024-0001", std::nullopt, ""},
      {"cve", "CVE-2024-0001", "vulnerability--8", "2023-01-01T00:00:00.000Z"},
  };
  for (const Expected& expected : cases) {
    const std::optional<KeptIdentity> found = reading.table->find(expected.type, expected.value);
    ASSERT_EQ(found.has_value(), expected.id.has_value()) << expected.type << " " << expected.value;
    if (found) {
      EXPECT_EQ(found->id, *expected.id);
      EXPECT_EQ(found->created, expected.created);
    }
  }
}

TEST_F(KeptIdentitiesTest, ATableLargerThanItsBoundIsNotKeptButCounted) {
  db::CachedConnection conn = connection();
  record_domains(conn, 5000);
  const IdentityReading whole = IdentityTable::read(conn);
  ASSERT_TRUE(whole.table);
  EXPECT_EQ(whole.table->size(), 5000u);
  EXPECT_EQ(whole.table->find("domain", "d4999.example")->id, "indicator--4999");
  const IdentityReading bounded = IdentityTable::read(conn, 64 * 1024);
  EXPECT_FALSE(bounded.table);
  EXPECT_GT(bounded.rows, 0u);
  EXPECT_LT(bounded.rows, 5000u);
}

// Pages of one state read the table once they looked up as many rows as
// it is worth; a page of another state neither uses nor keeps it.
TEST_F(KeptIdentitiesTest, PagesOfOneStateReadTheTableOnceTheirLookUpsPayForIt) {
  db::CachedConnection conn = connection();
  record_domains(conn, 1000);
  KeptIdentities kept;
  EXPECT_FALSE(kept.should_read("one", 1000));
  EXPECT_FALSE(kept.find("one"));
  ASSERT_TRUE(kept.should_read("one", 24));  // 1,024 rows looked up in all
  EXPECT_FALSE(kept.should_read("one", 5000)) << "a page reads it already";
  kept.keep("one", IdentityTable::read(conn));
  ASSERT_TRUE(kept.find("one"));
  EXPECT_TRUE(kept.find("one")->find("domain", "d1.example"));
  EXPECT_FALSE(kept.should_read("one", 100000)) << "kept already";
  // Another state: the look-ups are counted anew, up to four times the rows
  // the last reading read; the table of the state before stays until
  // another table is kept.
  EXPECT_FALSE(kept.should_read("two", 3999));
  EXPECT_TRUE(kept.find("one"));
  EXPECT_FALSE(kept.find("two"));
  ASSERT_TRUE(kept.should_read("two", 1));
  // A table read for a state that has moved on is not kept.
  EXPECT_FALSE(kept.should_read("three", 10));
  kept.keep("two", IdentityTable::read(conn));
  EXPECT_FALSE(kept.find("two"));
  EXPECT_FALSE(kept.find("three"));
  // A reading that failed or was too large keeps nothing; its rows still
  // count for the next one.
  ASSERT_TRUE(kept.should_read("three", 4000));
  kept.keep("three", IdentityReading{.table = nullptr, .rows = 2000});
  EXPECT_FALSE(kept.find("three"));
  EXPECT_FALSE(kept.should_read("three", 7999));
  ASSERT_TRUE(kept.should_read("three", 1));
  // A table read lets the ones kept go.
  kept.keep("three", IdentityTable::read(conn));
  EXPECT_TRUE(kept.find("three"));
  EXPECT_FALSE(kept.find("one"));
  kept.keep_read("four", IdentityTable::read(conn).table);
  EXPECT_TRUE(kept.find("four"));
  EXPECT_FALSE(kept.find("three"));
}

// The table of a state a recording committed is the table before it and
// the rows it inserted: the same as the table read from the file after the
// same inserts, while the table before stays as it was.
TEST_F(KeptIdentitiesTest, ATableOfAWrittenStateIsTheTableBeforeAndTheRowsInserted) {
  db::CachedConnection conn = connection();
  record_domains(conn, 1000);
  KeptIdentities kept;
  std::vector<IdentityRow> added;
  EXPECT_FALSE(kept.keep_written("before", "after", added)) << "no table before";
  kept.keep_read("before", IdentityTable::read(conn).table);
  // Enough rows to make the slots anew, texts of every size, two spellings
  // of one id.
  for (int i = 1001; i <= 4000; ++i) {
    added.push_back({"domain", fmt::format("d{}.example{}", i, std::string(i % 97, 'x')),
                     fmt::format("indicator--{}", i), "2021-02-03T04:05:06.000Z"});
  }
  added.push_back({"md5", "0CC175B9C0F1B6A831C399E269772661", "indicator--1", "2020"});
  added.push_back({"md5", "0cc175b9c0f1b6a831c399e269772661", "indicator--1", "2020"});
  // Spellings of recorded ids with other times (as another program may
  // write them), before and after the recorded spelling in the id's order:
  // the id's time is the first one's.
  added.push_back({"domain", "a5.example", "indicator--5", "1999-01-01T00:00:00.000Z"});
  added.push_back({"domain", "e6.example", "indicator--6", "1999-01-01T00:00:00.000Z"});
  ASSERT_TRUE(kept.keep_written("before", "after", added));
  db::Statement insert = conn.connection().prepare(
      "INSERT INTO stix_identities(type, value, id, created) VALUES (?1, ?2, ?3, ?4)");
  for (const IdentityRow& row : added) {
    insert.bind(1, row.type).bind(2, row.value).bind(3, row.id).bind(4, row.created).run();
    insert.reset();
  }
  const std::shared_ptr<const IdentityTable> read = IdentityTable::read(conn).table;
  const std::shared_ptr<const IdentityTable> before = kept.find("before");
  const std::shared_ptr<const IdentityTable> after = kept.find("after");
  ASSERT_TRUE(before && after && read);
  expect_same_rows(conn, *read, *after);
  EXPECT_EQ(before->size(), 1000u);
  EXPECT_TRUE(before->find("domain", "d1000.example"));
  EXPECT_FALSE(before->find("domain", "d1001.example"));
  EXPECT_FALSE(before->find("md5", "0cc175b9c0f1b6a831c399e269772661"));
  EXPECT_EQ(before->created_of("indicator--5"), "2020-01-01T00:00:00.000Z");
  EXPECT_EQ(after->created_of("indicator--5"), "1999-01-01T00:00:00.000Z");
  EXPECT_EQ(after->created_of("indicator--6"), "2020-01-01T00:00:00.000Z");
  // A row the table holds already, or one given twice, is no insert: no
  // table is made of it. Nor of rows past the bound.
  EXPECT_FALSE(before->with({{"domain", "d7.example", "indicator--x", "2020"}}));
  EXPECT_FALSE(before->with(
      {{"ip", "192.0.2.1", "indicator--y", "2020"}, {"ip", "192.0.2.1", "indicator--y", "2020"}}));
  EXPECT_FALSE(
      before->with({{"ip", "192.0.2.1", "indicator--y", std::string(1 << 20, '2')}}, 1 << 20));
  EXPECT_FALSE(kept.keep_written("after", "later", {{"domain", "d7.example", "indicator--x", ""}}));
  EXPECT_FALSE(kept.find("later"));
  // The table made from another is kept beside it; the one before goes.
  ASSERT_TRUE(kept.keep_written("after", "later", {{"ip", "192.0.2.1", "indicator--y", "2020"}}));
  EXPECT_TRUE(kept.find("later"));
  EXPECT_TRUE(kept.find("after"));
  EXPECT_FALSE(kept.find("before"));
  kept.let_earlier_go();
  EXPECT_TRUE(kept.find("later"));
  EXPECT_FALSE(kept.find("after"));
}

// A recording in many transactions keeps the table of each state it
// commits, made from the one before: once it is done the file's table is
// kept, read once in all. After another program changed a recorded row in
// place, the next recording keeps no table made from the old one.
TEST_F(KeptIdentitiesTest, TheRecorderKeepsTheTableOfEachStateItCommits) {
  store_values(1, 2000);
  const auto kept = std::make_shared<KeptIdentities>();
  const auto record = [&](std::int64_t expected) {
    std::ostringstream log;
    IdentityRecorder recorder(folder_ / "ti.db", SkipReporter(log),
                              {.batch = std::chrono::milliseconds(1)}, kept);
    recorder.request();
    ASSERT_TRUE(test::eventually([&] { return recorded_count() == expected; }));
    // The recorder goes only after its last transaction.
  };
  const std::size_t reads = IdentityTable::reads_so_far();
  record(2000);
  EXPECT_EQ(IdentityTable::reads_so_far() - reads, 1u) << "after its first commit only";
  expect_kept_for_the_file(*kept);

  db::Connection writer = db::Connection::open(folder_ / "ti.db");
  writer.exec(
      "UPDATE stix_identities SET created = '2001-01-01T00:00:00.000Z' "
      "WHERE value = 'v7.example'");
  store_values(2001, 500);
  record(2500);
  expect_kept_for_the_file(*kept);
}

}  // namespace
}  // namespace zelvo::publish::detail
