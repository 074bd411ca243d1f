/*
 * Tests how item text is mapped to attack techniques. technique_window_text keeps a middle window
 * of sentences and strips web addresses and double-bracketed spans. match_techniques finds the
 * rules whose phrases occur in a text. map_item_techniques reads a YAML map, windows and matches
 * an item's stored content, and inserts each technique into item_techniques. The fixture writes a
 * two-entry map into the test database's folder, and the store tests pass its path.
 */
#include "extract/technique_mapping.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/item_database.hpp"
#include "support/db_queries.hpp"

namespace zelvo::extract {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds "Sentence 1. Sentence 2. " and so on, one numbered sentence per count, with a trailing
// space; a count of 3 ends in "Sentence 3. ".
std::string numbered_sentences(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "Sentence " + std::to_string(i) + ". ";
  return text;
}

TEST(TechniqueWindow, KeepsTheMiddleOfLongTextsAndAllOfShortOnes) {
  // With 5 sentences cut from the head and 5 from the tail, 11 sentences leave only the sixth and
  // 12 leave the sixth and seventh.
  const SentenceWindow window{.head = 5, .tail = 5};
  EXPECT_EQ(technique_window_text(numbered_sentences(11), window), "Sentence 6.");
  EXPECT_EQ(technique_window_text(numbered_sentences(12), window), "Sentence 6. Sentence 7.");
  // Ten sentences are no more than head plus tail, so the text comes back whole; the trailing
  // space is removed first because results come back trimmed.
  std::string ten = numbered_sentences(10);
  ten.pop_back();
  EXPECT_EQ(technique_window_text(ten, window), ten);
  EXPECT_EQ(technique_window_text("  last words without a stop  ", window),
            "last words without a stop");
  // Text of whitespace alone gives an empty result.
  EXPECT_EQ(technique_window_text(" \n ", window), "");
}

TEST(TechniqueWindow, DropsWebAddressesAndBracketedSpans) {
  // A default window is used here as one that keeps every sentence, so only the removal of links
  // and bracketed spans shows.
  const SentenceWindow all{};
  EXPECT_EQ(technique_window_text("See HTTPS://a.example/x.y and www.b.example now! Done", all),
            "See and now! Done");
  // A "[[...]]" span goes even when it holds a full stop. The ftp link is kept, but "c." reads as
  // a sentence end, and the sentences are rejoined with a space.
  EXPECT_EQ(technique_window_text("Keep [[hidden. part]] this. ftp://c.example stays", all),
            "Keep this. ftp://c. example stays");
  // An unclosed "[[" is kept as ordinary text.
  EXPECT_EQ(technique_window_text("open [[ only", all), "open [[ only");
}

// The rules include a repeated id under another name, a rule with no phrases, an upper-case
// phrase, one with an underscore and the short phrase "rat". The cases show "rat" matching inside
// "separate".
std::vector<TechRule> rules() {
  return {{"T1566", "Phishing", {"spear-phishing", "lure"}},
          {"T1059", "Command", {"POWERSHELL"}},
          {"T1566", "Phishing again", {"attachment"}},
          {"T1027", "Obfuscation", {"obf_uscated"}},
          {"T0000", "Never", {}},
          {"T1036", "Masquerading", {"rat"}}};
}

struct MatchCase {
  std::string text;
  std::vector<std::string> ids;
};

TEST(TechniqueMatch, FoldsCaseHyphensAndUnderscoresOnBothSides) {
  // Space, hyphen and underscore all count as the same, and the matching ignores case. When two
  // rules share an id, that id is reported once, as the lure and attachment case shows.
  const std::vector<MatchCase> cases = {
      {"a spear phishing mail", {"T1566"}},    {"a spear-phishing mail", {"T1566"}},
      {"a spear_phishing mail", {"T1566"}},    {"Runs PowerShell", {"T1059"}},
      {"obf-uscated code", {"T1027"}},         {"separate things", {"T1036"}},
      {"an attachment and a lure", {"T1566"}}, {"nothing here", {}},
  };
  for (const MatchCase& c : cases) {
    std::vector<std::string> ids;
    for (const TechniqueHit& hit : match_techniques(rules(), c.text))
      ids.push_back(hit.technique_id);
    EXPECT_EQ(ids, c.ids) << c.text;
  }
  // The hit carries the name of the rule that matched, here the second T1566 rule.
  EXPECT_THAT(match_techniques(rules(), "an attachment"),
              ElementsAre(TechniqueHit{"T1566", "Phishing again"}));
  // An empty phrase matches any text.
  EXPECT_THAT(match_techniques({{"T1", "Any", {""}}}, "x"), ElementsAre(TechniqueHit{"T1", "Any"}));
}

class TechniqueStore : public ::testing::Test {
 protected:
  // map keeps the path of the written YAML file, which the store tests pass to
  // map_item_techniques.
  TechniqueStore() {
    map = db.folder
              .write("attack_map.yaml",
                     "- technique_id: T1566\n  technique_name: Phishing\n"
                     "  phrases: [spear-phishing]\n"
                     "- technique_id: T1059\n  technique_name: Command\n"
                     "  phrases: [powershell]\n")
              .string();
  }
  testing::ItemDatabase db;
  std::string map;
};

TEST_F(TechniqueStore, AddsEachTechniqueOnce) {
  const auto id = db.add_item({.item_url = "https://a.test/1",
                               .content = "A spear-phishing mail ran PowerShell. "
                                          "See https://x.test/powershell [[powershell]]."});
  // The second call returns 0 because the count is of newly inserted rows. The mixed-case
  // "PowerShell" in the content still matches the lower-case phrase.
  EXPECT_EQ(map_item_techniques(db.conn, id, {5, 5}, map), 2U);
  EXPECT_EQ(map_item_techniques(db.conn, id, {5, 5}, map), 0U);
  EXPECT_THAT(zelvo::testing::query_texts(db.conn,
                                          "SELECT technique_id || ':' || technique_name FROM "
                                          "item_techniques ORDER BY technique_id"),
              ElementsAre("T1059:Command", "T1566:Phishing"));
}

TEST_F(TechniqueStore, MissingContentGivesZeroAndAnUnknownItemIsNamed) {
  const auto id = db.add_item({.item_url = "https://a.test/2", .content = std::nullopt});
  // An item whose content is null gives 0 without an error.
  EXPECT_EQ(map_item_techniques(db.conn, id, {5, 5}, map), 0U);
  try {
    // 999 names no added item, so this call must throw NoRowError.
    map_item_techniques(db.conn, 999, {5, 5}, map);
    FAIL() << "expected an error";
  } catch (const db::NoRowError& error) {
    EXPECT_STREQ(error.what(), "no item with id 999");
  }
  // Neither the null-content call nor the failed call inserted a row.
  EXPECT_EQ(zelvo::testing::query_int(db.conn, "SELECT count(*) FROM item_techniques"), 0);
}

TEST_F(TechniqueStore, AnUnreadableMapFailsBeforeTheItemIsRead) {
  try {
    // Item 1 need not exist: the expected message shows the map file is read, and fails, first.
    map_item_techniques(db.conn, 1, {5, 5}, (db.folder / "none.yaml").string());
    FAIL() << "expected an error";
  } catch (const std::exception& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("failed to read attack map yaml at '"));
  }
}

}  // namespace
}  // namespace zelvo::extract
