/*
 * Tests the CVE and family tagger in three ways. find_item_tags runs on plain texts through a
 * table of cases, tag_item_cves_and_families writes an item's rows to item_cves and item_malware,
 * and run_item_tagging_blocking opens the database by path. A last test checks that find_item_tags
 * finds the same families as a plain search that runs every listed pattern and the suffix regex
 * over the whole text.
 */
#include "extract/cve_family_tagging.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/regex/regex.hpp"
#include "extract/family_patterns.hpp"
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

// Lets googletest print a failing case by its label rather than by its fields.
void PrintTo(const TagCase& c, std::ostream* os) { *os << c.label; }

class TagTable : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagTable, FindsCvesAndFamilies) {
  const ItemTags tags = find_item_tags(GetParam().text);
  EXPECT_EQ(tags.cves, GetParam().cves);
  EXPECT_EQ(tags.families, GetParam().families);
}

// CVE ids need upper case and four to seven digits. Hive inside archive is not matched. A listed
// name written in another case can also match the suffix rule, which gives both ASYNCRAT and
// AsyncRAT. Stems need three characters, and suffixes must match their exact case.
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
  // other is tagged first; the final count of one malware row then shows that later runs on item
  // never touch other's Ryuk row.
  tag_item_cves_and_families(database.conn, other);

  tag_item_cves_and_families(database.conn, item);
  const auto item_rows = [&](const char* table, const char* column) {
    return zelvo::testing::query_texts(
        database.conn, std::string("SELECT ") + column + " FROM " + table +
                           " WHERE item_id=" + std::to_string(item) + " ORDER BY 1");
  };
  EXPECT_THAT(item_rows("item_cves", "cve"), ElementsAre("CVE-2024-0001"));
  EXPECT_THAT(item_rows("item_malware", "family"), ElementsAre("Emotet", "FooLoader"));

  // The summary still holds CVE-2024-0001 and the content now adds CVE-2025-1234, while neither
  // text names a family, so both tables are rewritten rather than merged.
  database.conn.prepare("UPDATE items SET title='Quiet', content='CVE-2025-1234' WHERE id=?1")
      .bind_all(item)
      .run();
  tag_item_cves_and_families(database.conn, item);
  EXPECT_THAT(item_rows("item_cves", "cve"), ElementsAre("CVE-2024-0001", "CVE-2025-1234"));
  EXPECT_THAT(item_rows("item_malware", "family"), IsEmpty());

  database.conn.prepare("UPDATE items SET title=NULL, summary=NULL, content=NULL WHERE id=?1")
      .bind_all(item)
      .run();
  // With all three texts NULL, the blocking run by path clears item's rows; the one malware row
  // left is other's Ryuk.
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
  // The trigger makes the Mirai insert fail partway through the run, yet the earlier CVE and Conti
  // rows survive, so a failed run leaves the old rows in place.
  database.conn.exec(
      "CREATE TRIGGER no_mirai BEFORE INSERT ON item_malware WHEN NEW.family = 'Mirai' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_THROW(tag_item_cves_and_families(database.conn, item), db::Error);
  EXPECT_EQ(zelvo::testing::query_texts(database.conn, "SELECT cve FROM item_cves"),
            std::vector<std::string>{"CVE-2022-0002"});
  EXPECT_EQ(zelvo::testing::query_texts(database.conn, "SELECT family FROM item_malware"),
            std::vector<std::string>{"Conti"});

  // A database path inside a missing folder makes the blocking run throw.
  EXPECT_ANY_THROW(run_item_tagging_blocking(database.folder / "missing" / "x.db", item));
}

}  // namespace
}  // namespace zelvo::extract

namespace zelvo::extract {
namespace {

// The families tagging found by running every pattern over the whole text:
// the result the narrowed searches must keep.
std::set<std::string> families_by_plain_search(std::string_view text) {
  // Static, so the patterns and the regex are compiled once for all texts.
  static const std::vector<FamilyPattern> patterns = compile_family_patterns(TAGGING_FAMILY_NAMES);
  // A stem made of a letter and at least two more letters, digits, dots or underscores, followed
  // directly by a suffix in exact case, all between word boundaries; the whole match is the
  // family.
  static const Regex suffixed(
      R"(\b([A-Za-z][A-Za-z0-9._]{2,})(Loader|Stealer|RAT|Botnet|Wiper|Backdoor|Banker)\b)");
  std::set<std::string> families;
  for (const FamilyPattern& family : patterns) {
    if (family.pattern.is_match(text)) families.insert(family.name);
  }
  suffixed.for_each_match(text, [&](const Match& match) { families.emplace(match.text()); });
  return families;
}

// The texts put names next to multi-byte and invalid UTF-8 sequences, underscores, dots and
// digits, inside repeated suffixes, and after 5000-letter runs, where a narrowed search could
// disagree with the plain one.
TEST(TaggingSearch, FindsTheFamiliesOfThePlainSearch) {
  const std::string long_run(5000, 'a');
  const std::vector<std::string> texts = {
      "FooLoaderRAT and BarStealer.",
      "x.FooLoader a.b.cStealer Ab.Loader AbLoader AbcLoader",
      "\xC3\xA9"
      "FooLoader FooLoader\xC3\xA9 _FooLoader FooLoader_ 9abcBanker",
      "LoaderLoader WiperWiper RATRAT BotnetS .FooBackdoor. (QuxWiper)",
      "\xFF"
      "FooRAT\xFE Foo\xCC\x81Loader Foo\xE2\x80\x8DStealer",
      "lower fooloader FOOLOADER stays out; IcedIDLoader Cl0pRAT",
      long_run + "Loader and GoodLoader",
      long_run + " then GoodLoader",
      long_run + ".aaaBotnet " + long_run + "Wiper",
      "Cobalt Strike, raspberry ROBIN, \xE2\x84\xAA"
      "ONTI? no: Conti; Hive_ Hive\xCC\x81 LOCKBIT",
      "\xC5\xBF"
      "mokeloader and SmokeLoader2 and \xC5\xBF"
      "nakekeylogger",
      "",
  };
  for (const std::string& text : texts) {
    // A failure prints the text, to show which input gave different results.
    EXPECT_EQ(find_item_tags(text).families, families_by_plain_search(text)) << text;
  }
}

}  // namespace
}  // namespace zelvo::extract
