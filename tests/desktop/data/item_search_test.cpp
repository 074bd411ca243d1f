// The console's search through its in-memory index: the same answers as the
// search query over a varied database, and an index that follows changes
// made by other connections and by the console's own.
#include "desktop/data/item_search.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "../console_database.hpp"
#include "common/text/text.hpp"
#include "desktop/data/search_index.hpp"

namespace zelvo::desktop {
namespace {

using ::testing::ElementsAre;
using testing_support::ConsoleDatabase;

// The search query as first written (a join made DISTINCT, lower() on both
// sides of LIKE), with the newest id first among items of the same time.
constexpr const char* kReferenceSql =
    "SELECT DISTINCT i.id FROM items i LEFT JOIN iocs io ON io.item_id = i.id "
    "WHERE lower(i.item_url) LIKE lower(?1) OR lower(COALESCE(i.content, '')) LIKE lower(?1) "
    "OR lower(COALESCE(io.value, '')) LIKE lower(?1) "
    "ORDER BY datetime(i.published_at) DESC, i.id DESC LIMIT ?2";

std::vector<std::int64_t> reference_ids(ConsoleDatabase& base, const std::string& query,
                                        std::int64_t limit) {
  const std::string trimmed(text::trim(query));
  if (trimmed.empty()) return {};  // a blank query lists nothing
  auto rows = base.db().connection().prepare(kReferenceSql);
  rows.bind_all("%" + trimmed + "%", limit);
  std::vector<std::int64_t> ids;
  while (rows.step()) ids.push_back(rows.column_int64(0));
  return ids;
}

std::vector<std::int64_t> ids_of(const std::vector<SearchHit>& hits) {
  std::vector<std::int64_t> ids;
  for (const auto& hit : hits) ids.push_back(hit.id);
  return ids;
}

// Waits for the index to be built for the database as it is (the limit only
// catches a build that never ends).
bool wait_for_index(ItemSearch& search, db::CachedConnection& db) {
  search.refresh(db);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!search.index_current(db)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Items with texts in mixed case, non-ASCII letters, words that share their
// short byte sequences, publication times of every kind (zones, no zone,
// unreadable, missing, equal) and indicators, some items without any.
// Items with texts in mixed case, non-ASCII letters, words that share their
// short byte sequences, bytes that are not UTF-8, the characters SQLite's
// LIKE takes as U+FFFD, NUL bytes, publication times of every kind (zones,
// no zone, unreadable, missing, equal) and indicators, some items without any.
void fill_varied(ConsoleDatabase& base) {
  const std::string words[] = {"Evil",
                               "evil.example",
                               "cdn",
                               "Ärger",
                               "ärger",
                               "abc",
                               "axc",
                               "a_c",
                               "100%",
                               "x",
                               "ransom",
                               "WARE",
                               "日本",
                               "über",
                               "zz",
                               "192.0.2.1",
                               "-",
                               "'",
                               "\t",
                               "beacon",
                               "a\xC3(b",
                               "a\xC3\xA4\xA4"
                               "b",
                               "\xFF"
                               "evil",
                               "\xEF\xBF\xBF",
                               "\xEF\xBF\xBD",
                               std::string("hidden\0evil", 11)};
  const char* const times[] = {"2025-01-02T00:00:00Z",
                               "2025-01-02 02:00:00+02:00",
                               "2025-01-03T10:00:00Z",
                               "2025-01-03t10:00:00z",
                               "yesterday",
                               "2025-01-01 00:00:00"};
  std::mt19937 random(7);
  const auto word = [&] { return words[random() % std::size(words)]; };
  for (int i = 0; i < 160; ++i) {
    std::string content;
    const int length = static_cast<int>(random() % 12);
    for (int w = 0; w < length; ++w) content += word() + " ";
    std::optional<std::string> published;
    if (random() % 7 != 0) published = times[random() % std::size(times)];
    std::optional<std::string> stored_content;
    if (random() % 9 != 0) stored_content = content;
    const auto item = base.add_item(
        "https://Site" + std::to_string(i % 7) + ".example/" + std::to_string(i) + "/" + word(),
        published, std::nullopt, "Title", stored_content);
    const int indicators = static_cast<int>(random() % 4);
    for (int k = 0; k < indicators; ++k) {
      base.add_ioc(item, k % 2 ? "ip" : "domain", word() + std::to_string(k) + ".Bad");
    }
  }
}

TEST(IndexedSearch, AnswersAsTheSearchQueryDoes) {
  ConsoleDatabase base;
  fill_varied(base);
  ItemSearch search;
  ASSERT_TRUE(wait_for_index(search, base.db()));

  const char* const queries[] = {"evil",
                                 "EVIL.EXAMPLE",
                                 "cdn evil",
                                 "ärger",
                                 "ÄRGER",
                                 "Är_er",
                                 "är_er",
                                 "a_c",
                                 "a\\_c",
                                 "%",
                                 "_",
                                 "%%",
                                 "100%",
                                 "0%",
                                 "x",
                                 "X",
                                 "zz",
                                 "zzz",
                                 "日本",
                                 "日_",
                                 "site3",
                                 "/4/",
                                 "bad",
                                 "0.bad",
                                 "1.BAD",
                                 "e_i_",
                                 "%ware%",
                                 "ransom",
                                 "ransomware",
                                 "192.0.2.1",
                                 "'",
                                 "-",
                                 "\t",
                                 " x\t",
                                 "b%n",
                                 "über b",
                                 "a_(b",
                                 "a_b",
                                 "a__b",
                                 "a_ä",
                                 "_(",
                                 "x_",
                                 "%_",
                                 "_%_",
                                 "_e%l",
                                 "\xEF\xBF\xBD",
                                 "\xEF\xBF\xBF",
                                 "\xC3",
                                 "hidden",
                                 "\xE3\xA4\xA4",
                                 "n evil",
                                 "e_",
                                 "no such text anywhere"};
  for (const char* query : queries) {
    for (const std::int64_t limit : {1, 7, 50, 1000}) {
      const auto indexed = ids_of(search.search(base.db(), query, limit));
      EXPECT_EQ(indexed, reference_ids(base, query, limit))
          << ::testing::PrintToString(std::string(query)) << " limit " << limit;
      EXPECT_EQ(indexed, ids_of(search_items(base.db(), query, limit)))
          << ::testing::PrintToString(std::string(query)) << " limit " << limit;
    }
  }
  ASSERT_TRUE(search.index_current(base.db())) << "the searches ran on the index";
}

TEST(IndexedSearch, HitsCarryTheWholeRow) {
  ConsoleDatabase base;
  const auto item = base.add_item("https://a.example/1", "2025-01-01T00:00:00Z", std::nullopt,
                                  std::nullopt, "Seen talking to EVIL.example");
  ItemSearch search;
  ASSERT_TRUE(wait_for_index(search, base.db()));
  const auto hits = search.search(base.db(), " evil ", 50);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].id, item);
  EXPECT_EQ(hits[0].title, std::nullopt);
  EXPECT_EQ(hits[0].content, "Seen talking to EVIL.example");
  EXPECT_EQ(hits[0].confidence, "High");
  EXPECT_TRUE(search.search(base.db(), " \t", 50).empty());
}

TEST(IndexedSearch, FollowsChangesOfOtherConnectionsAndItsOwn) {
  ConsoleDatabase base;
  const auto first = base.add_item("https://a.example/1", "2025-01-01T00:00:00Z");
  auto console = db::CachedConnection(db::Connection::open(base.path()));
  ItemSearch search;
  ASSERT_TRUE(wait_for_index(search, console));
  EXPECT_THAT(ids_of(search.search(console, "a.example", 50)), ElementsAre(first));

  // Another connection (as zelvo-ti would) stores an item: the index is
  // stale, the search still finds it, and a new index follows.
  const auto second = base.add_item("https://a.example/2", "2025-01-02T00:00:00Z");
  EXPECT_FALSE(search.index_current(console));
  EXPECT_THAT(ids_of(search.search(console, "a.example", 50)), ElementsAre(second, first));
  ASSERT_TRUE(wait_for_index(search, console));
  EXPECT_THAT(ids_of(search.search(console, "a.example", 50)), ElementsAre(second, first));

  // A change through the console's own connection.
  console.connection().exec("UPDATE items SET item_url = 'https://b.example/1' WHERE id = 1");
  EXPECT_FALSE(search.index_current(console));
  EXPECT_THAT(ids_of(search.search(console, "a.example", 50)), ElementsAre(second));
  ASSERT_TRUE(wait_for_index(search, console));
  EXPECT_THAT(ids_of(search.search(console, "b.example", 50)), ElementsAre(first));

  // A new indicator table without rows: the schema changed.
  console.connection().exec("DELETE FROM iocs; DROP TABLE iocs");
  EXPECT_FALSE(search.index_current(console));
  EXPECT_THROW(search.search(console, "a.example", 50), db::Error);
}

TEST(IndexedSearch, ALoadAskedToStopGivesNoIndex) {
  ConsoleDatabase base;
  for (int i = 0; i < 600; ++i) base.add_item("https://a.example/" + std::to_string(i), "x");
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(SearchIndex::load(base.db().connection(), stop.get_token()), nullptr);
  const auto index = SearchIndex::load(base.db().connection());
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->item_count(), 600u);
  EXPECT_EQ(index->find("a.example/59", -1).size(), 11u);
}

// The index holds the texts it searches once, and its filter takes less
// room than they do, for items of a few hundred bytes as for items of a few
// kilobytes; indicator values count with the text.
TEST(IndexedSearch, TakesAtMostAboutTwiceTheTextItCovers) {
  for (const int sentences : {4, 40}) {
    SCOPED_TRACE(sentences);
    ConsoleDatabase base;
    std::size_t text_bytes = 0;
    base.db().connection().exec("BEGIN");
    for (int i = 0; i < 2000; ++i) {
      std::string content;
      for (int s = 0; s < sentences; ++s) {
        content += "Operators of campaign " + std::to_string(i * 31 + s) +
                   " rotated their servers weekly. ";
      }
      const std::string url = "https://news.example/" + std::to_string(i);
      base.add_item(url, "2025-01-01T00:00:00Z", std::nullopt, "T", content);
      text_bytes += url.size() + content.size();
      for (int k = 0; k < 3; ++k) {
        const std::string value = "198.51." + std::to_string(i % 250) + "." + std::to_string(k);
        base.add_ioc(i + 1, "ip", value);
        text_bytes += value.size();
      }
    }
    base.db().connection().exec("COMMIT");
    const auto index = SearchIndex::load(base.db().connection());
    ASSERT_NE(index, nullptr);
    EXPECT_LE(index->memory_bytes(), text_bytes * 2) << "text " << text_bytes;
    EXPECT_EQ(index->find("news.example/1999", -1).size(), 1u);
  }
}

}  // namespace
}  // namespace zelvo::desktop
