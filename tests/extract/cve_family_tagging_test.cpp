#include "extract/cve_family_tagging.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "extract/item_database.hpp"
#include "support/db_queries.hpp"

namespace zelvo::extract {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Tags = std::set<std::string>;

struct TagCase {
  std::string label;
  std::string text;
  Tags cves;
  Tags families;
};

void PrintTo(const TagCase& c, std::ostream* os) { *os << c.label; }

class TagTable : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagTable, FindsCvesAndFamilies) {
  const ItemTags tags = find_item_tags(GetParam().text);
  EXPECT_EQ(tags.cves, GetParam().cves);
  EXPECT_EQ(tags.families, GetParam().families);
}

INSTANTIATE_TEST_SUITE_P(
    Tagging, TagTable,
    ::testing::Values(TagCase{"nothing", "A quiet week.", {}, {}},
                      TagCase{"CVE ids: upper case only, four to seven digits, each once",
                              "CVE-2024-3400 and cve-2024-1111, CVE-2023-123, CVE-2023-12345678, "
                              "CVE-2021-1234567 and CVE-2024-3400 again.",
                              {"CVE-2021-1234567", "CVE-2024-3400"},
                              {}},
                      TagCase{"family names in any case are stored as listed",
                              "EMOTET returned; emotet spam; also Cobalt Strike and lockbit.",
                              {},
                              {"Cobalt Strike", "Emotet", "LockBit"}},
                      TagCase{"a space inside a name matches exactly one space",
                              "Cobalt  Strike beacons",
                              {},
                              {}},
                      TagCase{"a word containing a name is not the family",
                              "The archive held an ARCHIVE. The Hive ransomware.",
                              {},
                              {"Hive"}},
                      TagCase{"suffix words as written",
                              "Payloads: FooLoader, BarStealer and KrakenBotnet.",
                              {},
                              {"BarStealer", "FooLoader", "KrakenBotnet"}},
                      TagCase{"list entry and suffix word give one family",
                              "SmokeLoader dropped it.",
                              {},
                              {"SmokeLoader"}},
                      TagCase{"upper-case AsyncRAT gives the listed name and the word",
                              "ASYNCRAT was seen.",
                              {},
                              {"ASYNCRAT", "AsyncRAT"}},
                      TagCase{"a short stem or a lower-case suffix gives nothing",
                              "XyRAT and Fooloader and AbLoader",
                              {},
                              {}}));

TEST(TagItem, ReplacesTheItemsRowsOnEveryRun) {
  testing::ItemDatabase database;
  const std::int64_t item = database.add_item({.item_url = "https://news.test/1",
                                               .title = "Emotet is back",
                                               .summary = "Exploits CVE-2024-0001",
                                               .content = "Drops FooLoader."});
  const std::int64_t other = database.add_item(
      {.item_url = "https://news.test/2", .title = "Ryuk", .content = "CVE-2020-9999"});
  tag_item_cves_and_families(database.conn, other);

  tag_item_cves_and_families(database.conn, item);
  const auto item_rows = [&](const char* table, const char* column) {
    return zelvo::testing::query_texts(
        database.conn, std::string("SELECT ") + column + " FROM " + table +
                           " WHERE item_id=" + std::to_string(item) + " ORDER BY 1");
  };
  EXPECT_THAT(item_rows("item_cves", "cve"), ElementsAre("CVE-2024-0001"));
  EXPECT_THAT(item_rows("item_malware", "family"), ElementsAre("Emotet", "FooLoader"));

  database.conn.prepare("UPDATE items SET title='Quiet', content='CVE-2025-1234' WHERE id=?1")
      .bind_all(item)
      .run();
  tag_item_cves_and_families(database.conn, item);
  EXPECT_THAT(item_rows("item_cves", "cve"), ElementsAre("CVE-2024-0001", "CVE-2025-1234"));
  EXPECT_THAT(item_rows("item_malware", "family"), IsEmpty());

  database.conn.prepare("UPDATE items SET title=NULL, summary=NULL, content=NULL WHERE id=?1")
      .bind_all(item)
      .run();
  run_item_tagging_blocking(database.path(), item);
  EXPECT_THAT(item_rows("item_cves", "cve"), IsEmpty());
  EXPECT_EQ(zelvo::testing::query_int(database.conn, "SELECT count(*) FROM item_malware"), 1);
}

TEST(TagItem, UnknownItemAndFailedWritesLeaveTheRowsAlone) {
  testing::ItemDatabase database;
  const std::int64_t item =
      database.add_item({.item_url = "https://news.test/1", .title = "Conti and CVE-2022-0002"});
  tag_item_cves_and_families(database.conn, item);

  EXPECT_THROW(tag_item_cves_and_families(database.conn, item + 100), db::NoRowError);

  database.conn.prepare("UPDATE items SET title='Mirai' WHERE id=?1").bind_all(item).run();
  database.conn.exec(
      "CREATE TRIGGER no_mirai BEFORE INSERT ON item_malware WHEN NEW.family = 'Mirai' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_THROW(tag_item_cves_and_families(database.conn, item), db::Error);
  EXPECT_EQ(zelvo::testing::query_texts(database.conn, "SELECT cve FROM item_cves"),
            std::vector<std::string>{"CVE-2022-0002"});
  EXPECT_EQ(zelvo::testing::query_texts(database.conn, "SELECT family FROM item_malware"),
            std::vector<std::string>{"Conti"});

  EXPECT_ANY_THROW(run_item_tagging_blocking(database.folder / "missing" / "x.db", item));
}

}  // namespace
}  // namespace zelvo::extract
