// The recorded identities kept in memory: what a table read from the file
// finds (the rows a page's join would find, no more), the size it refuses,
// and when pages of one state read it.

#include "publish/taxii_server/detail/kept_identities.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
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
  // Another state: the table goes, and the look-ups are counted anew, up to
  // four times the rows the last reading read.
  EXPECT_FALSE(kept.should_read("two", 3999));
  EXPECT_FALSE(kept.find("one"));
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
  EXPECT_TRUE(kept.should_read("three", 1));
}

}  // namespace
}  // namespace zelvo::publish::detail
