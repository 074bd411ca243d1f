/*
 * Tests backfill_cve_malware_tags, which looks at non-junk items whose time falls inside an
 * optional window of days before a given now. It adds the CVE and malware family rows it finds and
 * returns how many rows it added.
 */
#include "extract/cve_backfill.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "extract/item_database.hpp"
#include "support/db_queries.hpp"

namespace zelvo::extract {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// 2025-03-01 12:00:00 UTC
const UtcTime kNow = UtcTime(std::chrono::seconds(1'740'830'400));

// Rows come back as 'item_id tag' texts, sorted as text.
class Backfill : public ::testing::Test {
 protected:
  std::vector<std::string> cves() {
    return zelvo::testing::query_texts(db.conn,
                                       "SELECT item_id || ' ' || cve FROM item_cves ORDER BY 1");
  }
  std::vector<std::string> families() {
    return zelvo::testing::query_texts(
        db.conn, "SELECT item_id || ' ' || family FROM item_malware ORDER BY 1");
  }
  testing::ItemDatabase db;
};

TEST_F(Backfill, AddsCvesAndFamiliesOnceAndOnlyAdds) {
  db.add_item({.item_url = "https://a.test/1",
               .title = "CVE-2024-12345 exploited",
               .summary = "again CVE-2024-12345, not cve-2024-11111",
               .content = "cobalt strike, AsyncRAT, Smoke-Loader, DCRAT, FooLoaders, DownLoader, "
                          "CobaltStrike and emotet",
               .published_at = "2025-02-28T00:00:00+00:00"});
  db.add_item({.item_url = "https://a.test/junk",
               .content = "LockBit CVE-2024-0001",
               .published_at = "2025-02-28T00:00:00+00:00",
               .is_junk = 1});
  db.add_item({.item_url = "https://a.test/old",
               .content = "Ryuk",
               .first_seen_at = "2020-01-01 00:00:00"});
  db.add_item({.item_url = "https://a.test/timeless", .content = "Mirai"});

  // All six rows come from item 1: one CVE and five families. The lower-case cve id, DCRAT,
  // FooLoaders and CobaltStrike give nothing. The junk item is skipped, the old item falls outside
  // eight days, and the item with no time is left out while a window is set.
  EXPECT_EQ(backfill_cve_malware_tags(db.conn, 8, kNow), 6U);
  EXPECT_THAT(cves(), ElementsAre("1 CVE-2024-12345"));
  EXPECT_THAT(families(), UnorderedElementsAre("1 AsyncRAT", "1 Cobalt Strike", "1 DownLoader",
                                               "1 Emotet", "1 Smoke-Loader"));
  EXPECT_EQ(backfill_cve_malware_tags(db.conn, 8, kNow), 0U);

  // Without a window every non-junk item counts, also one without any time.
  EXPECT_EQ(backfill_cve_malware_tags(db.conn, std::nullopt, kNow), 2U);
  EXPECT_THAT(families(), ::testing::IsSupersetOf({"3 Ryuk", "4 Mirai"}));
  // Clearing item 1's content leaves its tags in place, because the backfill only adds rows; the
  // count stays at seven.
  db.conn.prepare("UPDATE items SET content='' WHERE id=1").run();
  EXPECT_EQ(backfill_cve_malware_tags(db.conn, std::nullopt, kNow), 0U);
  EXPECT_EQ(families().size(), 7U);
}

TEST_F(Backfill, WindowComparesTimeTexts) {
  db.add_item({.item_url = "https://a.test/t",
               .content = "Conti",
               .published_at = "2025-03-01T00:00:00+00:00"});
  db.add_item(
      {.item_url = "https://a.test/s", .content = "Hive", .first_seen_at = "2025-03-01 11:00:00"});
  // With a zero window, Conti's midnight publication is kept and Hive's 11:00 first sighting is
  // not, though both come before now. The window compares time texts, not instants.
  EXPECT_EQ(backfill_cve_malware_tags(db.conn, 0, kNow), 1U);
  EXPECT_THAT(families(), ElementsAre("1 Conti"));
  EXPECT_EQ(backfill_cve_malware_tags(db.conn, -1, kNow), 0U);
  // These two day counts throw, while 100,000 days is accepted and picks up Hive.
  EXPECT_THROW(backfill_cve_malware_tags(db.conn, 9'000'000'000'000'000'000, kNow),
               std::runtime_error);
  EXPECT_THROW(backfill_cve_malware_tags(db.conn, 1'000'000, kNow), std::runtime_error);
  EXPECT_EQ(backfill_cve_malware_tags(db.conn, 100'000, kNow), 1U);
}

}  // namespace
}  // namespace zelvo::extract
