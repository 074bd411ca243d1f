/*
 * Drives apply_retention and run_reset_db against a real SQLite file in a temporary folder, with
 * the clock pinned to kNow so that age boundaries fall on exact seconds. The fixture creates the
 * schema. Its helpers insert items with optional published and first-seen times and a junk flag,
 * hang one row in each child table off an item, and read items and child rows back as sorted
 * strings. The tests expect eight-day-old items to be marked junk while one exactly seven days old
 * is not. They expect 31-day-old items to be deleted with their child rows in paced batches, a
 * failed batch to roll back alone, and a reset to drop every table.
 */
#include "cli/retention.hpp"

#include <date/date.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>

#include "common/db/schema.hpp"
#include "publish/exports/stix_export.hpp"
#include "support/captured_lines.hpp"
#include "support/db_queries.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zelvo::testing::query_int;
using zelvo::testing::query_texts;
using zelvo::testing::table_names;

// 2024-06-30T12:00:00Z
const auto kNow = date::sys_days{date::year{2024} / 6 / 30} + std::chrono::hours{12};

class RetentionTest : public ::testing::Test {
 protected:
  // Each test has its own TempFolder, so the schema is built on an empty file every time.
  void SetUp() override { db::ensure_schema(conn_); }

  // The url doubles as the item's name in items() and child_owners(); source and source_url are
  // the same for every row.
  void add_item(const std::string& url, std::optional<std::string> published,
                std::optional<std::string> first_seen, int is_junk = 0) {
    conn_
        .prepare(
            "INSERT INTO items(source, source_url, item_url, published_at, first_seen_at, is_junk) "
            "VALUES ('test', 'file://test', ?1, ?2, ?3, ?4)")
        .bind_all(url, published, first_seen, is_junk)
        .run();
  }

  // One row in each table that refers to an item.
  void add_children(const std::string& url) {
    // OR IGNORE keeps a single APT0 tag when add_children runs for a second item, so every item
    // links to that same tag row.
    conn_.exec("INSERT OR IGNORE INTO tags(name, kind) VALUES ('APT0', 'actor')");
    auto lookup = conn_.prepare("SELECT id FROM items WHERE item_url=?1");
    // An ASSERT inside a void helper ends only this helper, not the test, when the URL was never
    // added.
    ASSERT_TRUE(lookup.bind_all(url).step());
    const std::int64_t id = lookup.column_int64(0);
    // Each statement takes the item id as ?1, giving six child rows per item, one in each table.
    for (const char* sql : {
             "INSERT INTO iocs(item_id, type, value) VALUES (?1, 'ip', '10.0.0.1')",
             "INSERT INTO item_tags(item_id, tag_id) SELECT ?1, id FROM tags",
             "INSERT INTO artifacts(item_id, kind, content) VALUES (?1, 'yara', 'rule')",
             "INSERT INTO item_techniques VALUES (?1, 'T1566', 'Phishing')",
             "INSERT INTO item_cves VALUES (?1, 'CVE-2024-0001')",
             "INSERT INTO item_malware VALUES (?1, 'Emotet')",
         }) {
      conn_.prepare(sql).bind_all(id).run();
    }
  }

  std::vector<std::string> items() {
    // Joining the url and the flag, as in days-08=1, lets one matcher check both which items
    // survive and which are junk.
    return query_texts(conn_, "SELECT item_url || '=' || is_junk FROM items ORDER BY item_url");
  }

  // The LEFT JOIN keeps child rows whose item is gone, so orphans would still change this list
  // instead of dropping out of it.
  std::vector<std::string> child_owners() {
    return query_texts(conn_,
                       "SELECT i.item_url || ':' || c.t FROM ("
                       " SELECT item_id, 'iocs' AS t FROM iocs UNION ALL"
                       " SELECT item_id, 'item_tags' FROM item_tags UNION ALL"
                       " SELECT item_id, 'artifacts' FROM artifacts UNION ALL"
                       " SELECT item_id, 'item_techniques' FROM item_techniques UNION ALL"
                       " SELECT item_id, 'item_cves' FROM item_cves UNION ALL"
                       " SELECT item_id, 'item_malware' FROM item_malware) c"
                       " LEFT JOIN items i ON i.id = c.item_id ORDER BY 1");
  }

  zelvo::testing::TempFolder folder_;
  // Declared after folder_, so the folder exists before the database file inside it is opened.
  db::Connection conn_ = db::Connection::open(folder_ / "ti.db");
};

TEST_F(RetentionTest, MarksOldAndDeletesVeryOldItemsWithTheirRows) {
  add_item("days-08", "2024-06-22T12:00:00+00:00", std::nullopt);
  // 2024-06-23T01:00:00+14:00 is 2024-06-22T11:00Z, eight days and one hour before kNow, so it is
  // marked even though its local date looks seven days back.
  add_item("days-08-offset", "2024-06-23T01:00:00+14:00", std::nullopt);
  // With no published time, the first-seen time in space-separated form without a zone decides;
  // eight days and one second old, so it is marked.
  add_item("days-08-first-seen", std::nullopt, "2024-06-22 11:59:59");
  add_item("days-07-exactly", "2024-06-23T12:00:00+00:00", std::nullopt);
  // The published time is used ahead of first_seen; the old first-seen time alone would have
  // qualified.
  add_item("days-06", "2024-06-24T12:00:00+00:00", "2024-05-01T00:00:00+00:00");
  add_item("days-06-junk", "2024-06-24T12:00:00Z", std::nullopt, 1);
  add_item("days-06-children", "2024-06-24T12:00:00Z", std::nullopt);
  add_item("days-31", "2024-05-30T12:00:00+00:00", std::nullopt);
  add_item("iocs://import/list-txt", std::nullopt, "2024-05-30T12:00:00.250+00:00");
  add_item("days-31-first-seen", std::nullopt, "2024-05-30 12:00:00");
  // An unreadable published time does not fall back to the old first-seen time, so this item stays
  // unmarked.
  add_item("unreadable-time", "last tuesday", "2024-05-01T00:00:00+00:00");
  add_item("no-time", std::nullopt, std::nullopt);
  add_item("future", "2030-01-01T00:00:00+00:00", std::nullopt);
  add_children("iocs://import/list-txt");
  add_children("days-06-children");

  // Batches of two: the six marks take three, the three deletes two, with a
  // pause between two batches.
  std::vector<std::chrono::milliseconds> pauses;
  apply_retention(conn_, kNow,
                  {.batch_size = 2, .pause = [&](auto pause) { pauses.push_back(pause); }});
  // Three mark batches leave two gaps and two delete batches leave one, giving the three 5 ms
  // pauses. The six marks are the three eight-day items plus the three that are then deleted.
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(5)));

  EXPECT_THAT(items(),
              ElementsAre("days-06=0", "days-06-children=0", "days-06-junk=1", "days-07-exactly=0",
                          "days-08=1", "days-08-first-seen=1", "days-08-offset=1", "future=0",
                          "no-time=0", "unreadable-time=0"));
  EXPECT_THAT(child_owners(),
              ElementsAre("days-06-children:artifacts", "days-06-children:iocs",
                          "days-06-children:item_cves", "days-06-children:item_malware",
                          "days-06-children:item_tags", "days-06-children:item_techniques"));
  // The shared tag row survives the deletion of an item that linked to it.
  EXPECT_EQ(query_int(conn_, "SELECT COUNT(*) FROM tags"), 1);

  // A second run finds nothing more to do.
  const std::int64_t changes_before = conn_.total_changes();
  // total_changes counts rows written by the connection, so an unchanged count shows the second
  // run wrote nothing, not even the flag on rows that are already junk.
  apply_retention(conn_, kNow);
  EXPECT_EQ(conn_.total_changes(), changes_before);
}

// A STIX object's "created" is the earliest time its value was seen; it
// stays when retention deletes the item that held the value first.
TEST_F(RetentionTest, StixObjectsKeepTheirCreatedWhenTheOldestHolderGoes) {
  // About ninety days before kNow, so retention deletes this item together with its IOC row.
  add_item("https://old.example/", "2024-04-01T00:00:00+00:00", std::nullopt);
  add_item("https://new.example/", "2024-06-29T00:00:00+00:00", std::nullopt);
  conn_.exec(
      "INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES"
      " (1, 'domain', 'kept.example', '2024-04-01T00:00:00+00:00'),"
      " (2, 'domain', 'kept.example', '2024-06-29T00:00:00+00:00');"
      "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, enriched_at) VALUES"
      " ('kept.example', 'domain', 5, '2024-06-30T00:00:00+00:00');");

  apply_retention(conn_, kNow, {.pause = [](auto) {}});

  // Only the newer holder's IOC row is left.
  EXPECT_EQ(query_int(conn_, "SELECT count(*) FROM iocs"), 1);
  const auto bundle = nlohmann::json::parse(publish::stix_bundle_text(
      publish::read_stix_source_rows(conn_, 70), [] { return std::string("b"); }));
  ASSERT_EQ(bundle["objects"].size(), 1u);
  // created still shows the deleted row's first-seen time, while modified is the enrichment time.
  EXPECT_EQ(bundle["objects"][0]["created"], "2024-04-01T00:00:00.000Z");
  EXPECT_EQ(bundle["objects"][0]["modified"], "2024-06-30T00:00:00.000Z");
}

TEST_F(RetentionTest, AFailedBatchIsUndoneWholeWhileEarlierBatchesStay) {
  add_item("days-08", "2024-06-22T12:00:00+00:00", std::nullopt);
  add_item("days-31", "2024-05-30T12:00:00+00:00", std::nullopt);
  add_item("days-45", "2024-05-16T12:00:00+00:00", std::nullopt);
  add_item("days-46", "2024-05-15T12:00:00+00:00", std::nullopt);
  add_children("days-31");
  add_children("days-45");
  add_children("days-46");
  // Deleting days-46 now aborts with an error, so the second delete batch fails.
  conn_.exec(
      "CREATE TRIGGER refuse BEFORE DELETE ON items WHEN old.item_url = 'days-46' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");

  // Delete batches of two: days-31 with days-45, then days-46 alone.
  EXPECT_THROW(apply_retention(conn_, kNow, {.batch_size = 2, .pause = [](auto) {}}), db::Error);

  // days-31 and days-45 went in the committed first batch; days-46 is still present and keeps the
  // junk mark from the marking pass.
  EXPECT_THAT(items(), ElementsAre("days-08=1", "days-46=1"));
  // Its six child rows are back too, because the whole failing batch was rolled back, children
  // included.
  EXPECT_EQ(child_owners().size(), 6u);
  EXPECT_EQ(child_owners().front(), "days-46:artifacts");
  EXPECT_FALSE(conn_.in_transaction()) << "no transaction may stay open";
}

TEST_F(RetentionTest, ResetDropsEveryTableAndTheNextSchemaRunStartsEmpty) {
  // The reset must succeed while this second connection stays open on the same file.
  auto first_conn = db::Connection::open(folder_ / "ti.db");  // open and idle, as at start-up
  // Like the app settings and enrichment rows added next, this extra table must be gone after the
  // reset.
  conn_.exec("CREATE TABLE IF NOT EXISTS stix_objects (id TEXT PRIMARY KEY, type TEXT, raw TEXT)");
  conn_.exec("INSERT INTO stix_objects VALUES ('indicator--1', 'indicator', '{}')");
  conn_.exec("INSERT INTO app_settings VALUES ('theme', 'dark')");
  conn_.exec("INSERT INTO ioc_enrichment(ioc, ioc_type) VALUES ('10.0.0.1', 'ip')");
  add_item("a", "2024-06-29T00:00:00+00:00", std::nullopt);
  add_item("b", "2024-06-29T00:00:00+00:00", std::nullopt);
  add_children("b");

  test::CapturedLines out;
  run_reset_db(conn_, out);

  EXPECT_EQ(out.str(), "[+] Database reset (all data removed).\n");
  EXPECT_THAT(table_names(conn_), IsEmpty());
  EXPECT_EQ(query_int(conn_, "PRAGMA freelist_count"), 0);
  EXPECT_EQ(query_int(conn_, "PRAGMA foreign_keys"), 1);

  db::ensure_schema(conn_);
  EXPECT_EQ(table_names(conn_).size(), 14u);
  EXPECT_EQ(query_int(conn_,
                      "SELECT (SELECT COUNT(*) FROM items) + (SELECT COUNT(*) FROM tags) + "
                      "(SELECT COUNT(*) FROM app_settings) + (SELECT COUNT(*) FROM item_cves)"),
            0);
  add_item("new", std::nullopt, std::nullopt);
  // The new row gets id 1, so id counting starts over after the reset.
  EXPECT_EQ(query_int(conn_, "SELECT id FROM items WHERE item_url='new'"), 1);
}

TEST_F(RetentionTest, ResetThatCannotStartDropsNothing) {
  add_item("a", std::nullopt, std::nullopt);
  auto other = db::Connection::open(folder_ / "ti.db");
  // other_writer keeps a transaction open on the same file for the rest of the test.
  db::Transaction other_writer(other);
  // With no busy timeout, conn_ gives up at once on a held lock, so the failure comes quickly.
  conn_.exec("PRAGMA busy_timeout = 0");

  test::CapturedLines out;
  EXPECT_THROW(run_reset_db(conn_, out), db::Error);

  // Nothing is printed, all 14 tables and the row remain, and foreign keys stay on, even on the
  // failure path.
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(table_names(conn_).size(), 14u);
  EXPECT_EQ(query_int(conn_, "SELECT COUNT(*) FROM items"), 1);
  EXPECT_EQ(query_int(conn_, "PRAGMA foreign_keys"), 1);
}

}  // namespace
}  // namespace zelvo::cli
