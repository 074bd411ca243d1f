// The recorded identities the TAXII server keeps in memory: what a table
// gives back, what does not fit, when it is read again, and curated pages
// served through it against pages that look every identity up in the file.

#include "publish/taxii_server/detail/recorded_identities.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "publish/exports/stix_identities.hpp"
#include "publish/exports/stix_vocabulary.hpp"
#include "publish/taxii_server/taxii_objects.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::publish::detail {
namespace {

// Indicators of every kind a page serves, in spellings that differ from the
// value they show, all with more than 2 hits.
constexpr std::string_view kServedRows = R"sql(
INSERT INTO items(id, source, source_url, item_url, title) VALUES (1, 's', 's', 'u', 't');
INSERT INTO iocs(id, item_id, type, value, first_seen_at) VALUES
 (1, 1, 'ip', '10.0.0.1', '2024-05-14T09:00:00+00:00'),
 (2, 1, 'ip', '2001:DB8:0:0:0:0:0:1', NULL),
 (3, 1, 'md5', 'D41D8CD98F00B204E9800998ECF8427E', '2024-05-13 10:00:00'),
 (4, 1, 'cve', 'cve-2024-3400', NULL),
 (5, 1, 'url', 'http://evil.example/it''s\dir\?q="x"', NULL),
 (6, 1, 'domain', 'evil.example', '2024-05-01T00:00:00.123456+00:00'),
 (7, 1, 'email', 'o''brien@example.org', NULL),
 (8, 1, 'sha1', 'da39a3ee5e6b4b0d3255bfef95601890afd80709', NULL),
 (9, 1, 'domain', 'never-recorded.example', NULL);
INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, first_seen, enriched_at)
 SELECT value, type, 7, '2023-01-02T03:04:05+00:00', '2024-05-20 08:00:00' FROM iocs;
)sql";

class RecordedIdentitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db::Connection conn = db::Connection::open(db_path());
    db::ensure_schema(conn);
  }

  std::filesystem::path db_path() const { return folder_ / "ti.db"; }

  void exec(std::string_view sql) const {
    db::Connection conn = db::Connection::open(db_path());
    conn.exec(sql);
  }

  // Records every served value, then rewrites some records as earlier
  // versions or other programs may have left them.
  void seed_recorded() const {
    exec(kServedRows);
    db::Connection conn = db::Connection::open(db_path());
    record_stix_identities(conn);
    conn.exec(R"sql(
UPDATE stix_identities SET id = upper(id) WHERE type = 'md5';
UPDATE stix_identities SET id = 'x--odd' WHERE value = 'evil.example';
UPDATE stix_identities SET id = replace(id, 'indicator--', 'indicator--{') WHERE type = 'email';
UPDATE stix_identities SET created = '2024-01-01T00:00:00.123456Z' WHERE value = '10.0.0.1';
UPDATE stix_identities SET created = 'not a time' WHERE type = 'url';
UPDATE stix_identities SET created = '2024-02-02 02:02:02' WHERE type = 'cve';
UPDATE stix_identities SET id = X'00' WHERE type = 'sha1';
DELETE FROM stix_identities WHERE value = 'never-recorded.example';
)sql");
  }

  // The curated pages of `limit` through `cache`, following "next".
  std::string walk(db::CachedConnection& conn, CuratedCache& cache, std::uint32_t limit) {
    std::ostringstream log;
    const SkipReporter skips(log, "[taxii] ");
    std::string pages;
    for (std::int64_t after = 0;;) {
      const std::string body = objects_envelope(
          conn, {.collection = kCuratedCollectionId, .limit = limit, .after_row = after}, skips,
          &cache);
      pages += body + '\n';
      const std::size_t next = body.find("\"next\":\"");
      if (next == std::string::npos) return pages;
      after = std::stoll(body.substr(next + 8));
    }
  }

  testing::TempFolder folder_;
};

// Every identity comes back as the file holds it, ids of the usual form and
// others alike, its time read as a page reads it; a row whose id is no text
// is not taken, and nothing else is found.
TEST_F(RecordedIdentitiesTest, ATableGivesBackEachIdentityAsRecorded) {
  seed_recorded();
  db::Connection conn = db::Connection::open(db_path());
  const IdentityTable table = IdentityTable::read(conn, std::size_t{1} << 20);
  EXPECT_TRUE(table.whole());
  auto rows = conn.prepare("SELECT type, value, id, created, typeof(id) FROM stix_identities");
  std::size_t texts = 0;
  while (rows.step()) {
    const std::string type = rows.column_text(0);
    const std::string value = rows.column_text(1);
    const auto found = table.find(type, value);
    if (rows.column_text(4) != "text") {
      EXPECT_FALSE(found) << value;
      continue;
    }
    ++texts;
    ASSERT_TRUE(found) << value;
    EXPECT_EQ(found->id, rows.column_text(2)) << value;
    EXPECT_EQ(found->created, read_stored_time(rows.column_text(3))) << value;
  }
  EXPECT_EQ(texts, 7u);
  EXPECT_EQ(table.size(), texts);
  EXPECT_FALSE(table.find("domain", "never-recorded.example"));
  EXPECT_FALSE(table.find("ip", "10.0.0.2"));
  EXPECT_FALSE(table.find("domain", "10.0.0.1"));  // the value, but of another type
}

// A table that may not take them all holds those that fit, within its
// bytes, and says it is not whole; a file without the identities table
// gives an empty whole one.
TEST_F(RecordedIdentitiesTest, ATableHoldsWhatFitsAndSaysWhenNotAll) {
  exec(
      "CREATE TABLE IF NOT EXISTS stix_identities (type TEXT, value TEXT, id TEXT, "
      "created TEXT, PRIMARY KEY (type, value)) WITHOUT ROWID");
  {
    db::Connection conn = db::Connection::open(db_path());
    conn.exec("BEGIN");
    auto insert = conn.prepare("INSERT INTO stix_identities VALUES ('ip', ?1, ?2, ?3)");
    for (int i = 0; i < 1000; ++i) {
      const std::string value = "10.1." + std::to_string(i / 256) + '.' + std::to_string(i % 256);
      insert.bind(1, value).bind(2, stix_object_id("ip", value)).bind(3, "2024-05-01T00:00:00Z");
      insert.run();
      insert.reset();
    }
    conn.exec("COMMIT");
  }
  db::Connection conn = db::Connection::open(db_path());
  constexpr std::size_t kMaxBytes = 16 << 10;
  const IdentityTable table = IdentityTable::read(conn, kMaxBytes);
  EXPECT_FALSE(table.whole());
  EXPECT_GT(table.size(), 100u);
  EXPECT_LT(table.size(), 1000u);
  EXPECT_LE(table.bytes(), kMaxBytes);
  std::size_t found = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::string value = "10.1." + std::to_string(i / 256) + '.' + std::to_string(i % 256);
    if (const auto identity = table.find("ip", value)) {
      ++found;
      EXPECT_EQ(identity->id, stix_object_id("ip", value));
    }
  }
  EXPECT_EQ(found, table.size());

  conn.exec("DROP TABLE stix_identities");
  const IdentityTable none = IdentityTable::read(conn, kMaxBytes);
  EXPECT_TRUE(none.whole());
  EXPECT_EQ(none.size(), 0u);
}

// Pages served through the kept identities are byte for byte the pages that
// look each identity up in the file, at every page size, and look none up.
TEST_F(RecordedIdentitiesTest, PagesThroughTheKeptTableAreThePagesThatLookUp) {
  seed_recorded();
  db::CachedConnection conn(db::Connection::open_read_only(db_path()));
  auto identities = std::make_shared<RecordedIdentities>(std::size_t{1} << 20);
  for (const std::uint32_t limit : {1u, 3u, 1000u}) {
    CuratedCache looking_up;
    CuratedCache kept(nullptr, "file", identities);
    const std::string pages = walk(conn, looking_up, limit);
    EXPECT_EQ(walk(conn, kept, limit), pages) << limit;
    EXPECT_NE(pages.find("x--odd"), std::string::npos);
  }
  EXPECT_EQ(identities->looked_up_since_read(), 0u);
}

// The kept table lasts while identities are only added, until pages found
// many in the file; a table dropped and made anew is read again at once.
TEST_F(RecordedIdentitiesTest, TheTableIsReadAgainAfterManyLookUpsOrANewSchema) {
  exec(kServedRows);
  db::CachedConnection conn(db::Connection::open_read_only(db_path()));
  RecordedIdentities identities(std::size_t{1} << 20);
  const auto table_now = [&] {
    const db::ReadTransaction snapshot(conn.connection());
    return identities.table_for(conn, "file");
  };
  const auto before = table_now();
  ASSERT_TRUE(before);
  EXPECT_EQ(before->size(), 0u);
  {
    db::Connection writer = db::Connection::open(db_path());
    record_stix_identities(writer);
  }
  EXPECT_EQ(table_now(), before);
  identities.note_looked_up(1023);
  EXPECT_EQ(table_now(), before);
  identities.note_looked_up(1);
  const auto recorded = table_now();
  EXPECT_EQ(recorded->size(), 9u);
  EXPECT_EQ(table_now(), recorded);

  exec("DROP TABLE stix_identities");
  exec(db::STIX_IDENTITIES_SQL);
  exec(
      "INSERT INTO stix_identities VALUES ('ip', '10.0.0.1', 'indicator--new', "
      "'2025-01-01T00:00:00Z')");
  const auto anew = table_now();
  ASSERT_NE(anew, recorded);
  EXPECT_EQ(anew->size(), 1u);
  EXPECT_EQ(anew->find("ip", "10.0.0.1")->id, "indicator--new");
  const db::ReadTransaction snapshot(conn.connection());
  EXPECT_NE(identities.table_for(conn, "another file"), anew);
}

}  // namespace
}  // namespace zelvo::publish::detail
