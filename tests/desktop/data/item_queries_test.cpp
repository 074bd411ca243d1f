// The console's reads: recent items, indicators with enrichment, search and
// count, and the publication times of the items list.
#include "desktop/data/item_queries.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../console_database.hpp"
#include "desktop/data/item_time.hpp"

namespace zelvo::desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::ConsoleDatabase;

// A fixed clock for every read that takes one, so that missing or zoneless times resolve to this
// instant rather than to the wall clock, and each expected value stays the same on every run.
const UtcTime kNow = *parse_rfc3339("2030-06-01T12:00:00Z");
constexpr const char* kNowText = "2030-06-01T12:00:00Z";

// One stored publication text and the text the items list is expected to show for it.
struct TimeCase {
  const char* stored;
  const char* shown;  // as the items list shows it; kNowText when it does not read
};

class PublishedTime : public ::testing::TestWithParam<TimeCase> {};

// Each case goes through normalise_published alone. For example, "2025-03-14T09:30:15.75-01:00"
// adds the one-hour offset to give 10:30:15 and drops the .75 fraction.
TEST_P(PublishedTime, IsNormalisedToUtcWholeSeconds) {
  EXPECT_EQ(normalise_published(GetParam().stored, kNow), GetParam().shown);
}

// The accepted forms are a T or space separator in either case, offsets with or without a colon,
// and a UTC suffix with or without a space. Zoneless text, the RFC 2822 form and empty text all
// come back as kNowText.
INSTANTIATE_TEST_SUITE_P(
    Texts, PublishedTime,
    ::testing::Values(TimeCase{"2025-03-14T09:30:15Z", "2025-03-14T09:30:15Z"},
                      TimeCase{"2025-03-14t09:30:15z", "2025-03-14T09:30:15Z"},
                      TimeCase{"2025-03-14 11:30:15+02:00", "2025-03-14T09:30:15Z"},
                      TimeCase{"2025-03-14T09:30:15.75-01:00", "2025-03-14T10:30:15Z"},
                      TimeCase{"2025-03-14T11:30:15+0200", "2025-03-14T09:30:15Z"},
                      TimeCase{"2025-03-14 09:30:15 UTC", "2025-03-14T09:30:15Z"},
                      TimeCase{"2025-03-14T09:30:15UTC", "2025-03-14T09:30:15Z"},
                      TimeCase{"2025-03-14 09:30:15", kNowText},
                      TimeCase{"Fri, 14 Mar 2025 09:30:15 GMT", kNowText}, TimeCase{"", kNowText}));

// The five items cover a future time with an offset, no time at all, unreadable text, a first-seen
// time only, and an ordinary past time.
TEST(RecentItems, NewestFirstWithMissingTimesAtNowAndUnreadableTimesLast) {
  ConsoleDatabase base;
  base.add_item("https://a.example/old", "2024-01-01T00:00:00Z");
  // This item has no publication time, first-seen time or title. Its title reads back as an empty
  // string, not as a missing value.
  base.add_item("https://a.example/none", std::nullopt, std::nullopt, std::nullopt);
  base.add_item("https://a.example/bad", "yesterday");
  // There is no publication time, only a first-seen time in SQLite's zoneless form. It is still
  // shown at kNow.
  base.add_item("https://a.example/seen", std::nullopt, "2025-05-01 08:00:00");
  base.add_item("https://a.example/future", "2200-01-01T00:00:00+01:00");

  const auto rows = load_recent_items(base.db(), 50, kNow);
  std::vector<std::string> urls;
  for (const auto& row : rows) urls.push_back(row.url);
  EXPECT_THAT(urls, ElementsAre("https://a.example/future", "https://a.example/none",
                                "https://a.example/seen", "https://a.example/old",
                                "https://a.example/bad"));
  // 2200-01-01T00:00:00+01:00 less one hour crosses back into the previous year.
  EXPECT_EQ(rows[0].published, "2199-12-31T23:00:00Z");
  EXPECT_EQ(rows[1].title, "");
  EXPECT_EQ(rows[1].published, kNowText);  // CURRENT_TIMESTAMP has no zone
  EXPECT_EQ(rows[2].published, kNowText);  // SQLite's own form has no zone either
  // add_item was given no confidence or source here, so these are the values the fixture stores on
  // its own.
  EXPECT_EQ(rows[3].confidence, "High");
  EXPECT_EQ(rows[3].source, "src");
  // The limit cuts the list to two rows. count_items still counts all five items.
  EXPECT_EQ(load_recent_items(base.db(), 2, kNow).size(), 2u);
  EXPECT_EQ(count_items(base.db()), 5);
}

// Of the six indicators, the three of kind url in any letter case are left out. That leaves
// first's ip and second's ip and md5.
TEST(IocRows, NewestFirstWithoutUrlsOneRowPerStoredIndicator) {
  ConsoleDatabase base;
  const auto first = base.add_item("https://a.example/1", "2025-01-01T00:00:00Z");
  const auto second = base.add_item("https://a.example/2", "2025-01-02T00:00:00Z");
  base.add_ioc(first, "ip", "1.2.3.4");
  base.add_ioc(first, "url", "http://x.example/a");
  base.add_ioc(first, "URL", "http://x.example/b");
  base.add_ioc(second, "Url", "http://x.example/c");
  base.add_ioc(second, "ip", "1.2.3.4");
  base.add_ioc(second, "md5", "d41d8cd98f00b204e9800998ecf8427e");
  base.enrich("ip", "1.2.3.4", 21);

  const auto rows = load_ioc_enrichment(base.db(), 50);
  ASSERT_EQ(rows.size(), 3u);
  // No enrichment row exists for the md5 value, so all three enrichment fields are empty.
  EXPECT_EQ(rows[0], (IocRow{second, "d41d8cd98f00b204e9800998ecf8427e", "md5", std::nullopt,
                             std::nullopt, std::nullopt}));
  const IocRow enriched{second, "1.2.3.4", "ip", 21, "2025-01-02", "2025-01-03T00:00:00Z"};
  EXPECT_EQ(rows[1], enriched);
  EXPECT_EQ(rows[2].item_id, first);
  EXPECT_EQ(rows[2].vt_hits, 21);
  EXPECT_EQ(load_ioc_enrichment(base.db(), 1).size(), 1u);
}

// A row whose vt_hits cannot be read as a number makes load_ioc_enrichment throw. The whole call
// fails instead of skipping the row, and the message names the column's index and name.
TEST(IocRows, AValueOfTheWrongKindFailsTheWholeRead) {
  ConsoleDatabase base;
  const auto item = base.add_item("https://a.example/1", "2025-01-01T00:00:00Z");
  base.add_ioc(item, "ip", "1.2.3.4");
  base.db().connection().exec(
      "INSERT INTO ioc_enrichment (ioc, ioc_type, vt_hits) VALUES ('1.2.3.4', 'ip', 'many')");
  try {
    load_ioc_enrichment(base.db(), 50);
    FAIL() << "a text in vt_hits must fail the read";
  } catch (const db::Error& error) {
    EXPECT_STREQ(error.what(), "Invalid column type Text at index: 3, name: vt_hits");
  }
}

// Keeps the hits' order, so the ElementsAre checks below test ordering as well as membership.
std::vector<std::int64_t> hit_ids(const std::vector<SearchHit>& hits) {
  std::vector<std::int64_t> ids;
  for (const auto& hit : hits) ids.push_back(hit.id);
  return ids;
}

// The padded query is trimmed and then matched, ignoring case, against the URL, the content and
// the indicator values. by_url matches through its URL and two indicators yet is listed once, and
// d.example matches nothing.
TEST(Search, MatchesUrlContentAndIndicatorsOnceEachIgnoringCase) {
  ConsoleDatabase base;
  const auto by_url = base.add_item("https://Evil.example/report", "2025-01-03T00:00:00Z");
  base.add_ioc(by_url, "domain", "evil.example");
  base.add_ioc(by_url, "url", "https://evil.example/x");
  const auto by_content = base.add_item("https://b.example/2", "2025-01-02T00:00:00Z", std::nullopt,
                                        "Title", "Seen talking to EVIL.example");
  const auto by_ioc = base.add_item("https://c.example/3", std::nullopt, "2025-01-05 00:00:00");
  base.add_ioc(by_ioc, "domain", "cdn.evil.example");
  base.add_item("https://d.example/4", "2025-01-04T00:00:00Z");

  const auto hits = search_items(base.db(), "  evil.example ", 50);
  // Newest publication first; the item without one comes last.
  EXPECT_THAT(hit_ids(hits), ElementsAre(by_url, by_content, by_ioc));
  EXPECT_EQ(hits[1].content, "Seen talking to EVIL.example");
  // by_ioc is last even though its first-seen time (Jan 5) is the latest. Ordering looks at the
  // publication time only.
  EXPECT_EQ(hits[2].published_at, std::nullopt);
  EXPECT_EQ(hits[2].first_seen_at, "2025-01-05 00:00:00");
  EXPECT_EQ(search_items(base.db(), "evil", 1).size(), 1u);
}

// '_' stands for any one character, so "a_c" finds both abc and axc, and "%" finds every item.
// Both lists are newest first.
TEST(Search, LikeWildcardsKeepTheirMeaning) {
  ConsoleDatabase base;
  const auto a = base.add_item("https://a.example/abc", "2025-01-02T00:00:00Z");
  const auto b = base.add_item("https://b.example/axc", "2025-01-01T00:00:00Z");
  EXPECT_THAT(hit_ids(search_items(base.db(), "a_c", 50)), ElementsAre(a, b));
  EXPECT_THAT(hit_ids(search_items(base.db(), "%", 50)), ElementsAre(a, b));
  EXPECT_TRUE(search_items(base.db(), "zzz", 50).empty());
}

// Only ASCII letters fold. "ÄRGER IM" finds "Ärger im" because Ä is the same in both and the rest
// is ASCII. The lowercase ä in "ärger" does not match Ä.
TEST(Search, OnlyAsciiLettersIgnoreCaseWithOrWithoutWildcards) {
  ConsoleDatabase base;
  const auto item = base.add_item("https://a.example/1", "2025-01-01T00:00:00Z", std::nullopt,
                                  "Title", "Ärger im System");
  base.add_item("https://b.example/2", "2025-01-02T00:00:00Z");  // no content at all
  EXPECT_THAT(hit_ids(search_items(base.db(), "ÄRGER IM", 50)), ElementsAre(item));
  EXPECT_THAT(hit_ids(search_items(base.db(), "Är_er", 50)), ElementsAre(item));
  EXPECT_TRUE(search_items(base.db(), "ärger", 50).empty());
  EXPECT_TRUE(search_items(base.db(), "är_er", 50).empty());
}

// Dropping iocs makes any real query throw, as the "x" search shows. The empty result for tab and
// U+3000 padding therefore proves that a blank query never reaches the database.
TEST(Search, ABlankQueryReturnsNothingWithoutQuerying) {
  ConsoleDatabase base;
  base.db().connection().exec("DROP TABLE iocs");
  EXPECT_TRUE(search_items(base.db(), " \t\u3000", 50).empty());
  EXPECT_THROW(search_items(base.db(), "x", 50), db::Error);
}

// Three rounds of the same three reads leave exactly three cached statements, so the second and
// third rounds reuse the ones prepared in the first.
TEST(Queries, EachStatementIsPreparedOnce) {
  ConsoleDatabase base;
  for (int i = 0; i < 3; ++i) {
    load_recent_items(base.db(), 50, kNow);
    load_ioc_enrichment(base.db(), 50);
    count_items(base.db());
  }
  EXPECT_EQ(base.db().cached_count(), 3u);
}

}  // namespace
}  // namespace zelvo::desktop
