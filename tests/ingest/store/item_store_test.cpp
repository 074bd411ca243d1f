/*
 * Checks that feed entries are stored the same way on two roads: the one-entry oracle upsert_item,
 * and the writer's store_ready_entry run in its own retried transaction. Each ItemStoreRoads case
 * is instantiated for both roads, so one expectation holds both to the same rows. Two connections
 * share one database file: conn_ for the oracle road, setup inserts and every read, and writer_
 * for the writer road. The last tests cover insert_feed_item, item id lookup and the
 * source-metadata helpers: host key, metadata match and confidence word.
 */
#include "ingest/store/item_store.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "common/db/item_lookup.hpp"
#include "common/db/schema.hpp"
#include "common/db/write_retry.hpp"
#include "ingest/store/item_store_oracle.hpp"
#include "ingest/store/ready_entry.hpp"
#include "ingest/store/source_lookup.hpp"
#include "support/db_queries.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::ingest {
namespace {

using testing::query_int;
using testing::query_texts;

// A 32- and a 64-character hex string, shapes that indicator extraction picks up from text.
constexpr const char* kMd5 = "d41d8cd98f00b204e9800998ecf8427e";
constexpr const char* kSha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// value() throws if the text does not parse, so a mistyped time fails the test at once.
UtcTime at(const char* text) { return parse_rfc3339(text).value(); }

// The single link has no rel and the id is a tag URI, so the given URL is the one chosen as item
// URL.
FeedEntry entry_at(std::string url) {
  FeedEntry entry;
  entry.id = "tag:example,2024:1";
  entry.title = "A title";
  entry.links = {{std::move(url), std::nullopt}};
  return entry;
}

std::string repeated(std::string_view unit, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += unit;
  return text;
}

class ItemStoreTest : public ::testing::Test {
 public:
  // The two roads that store feed entries: the oracle storing each entry
  // alone (item_store_oracle.hpp), and the run's writer storing a ready
  // entry in its own transaction.
  enum class Road { upsert_item, writer };

 protected:
  // writer_ is opened in its member initializer, before this body creates the schema. Both
  // connections point at the same file, so the writer sees the tables anyway.
  ItemStoreTest() : conn_(db::Connection::open(folder_ / "zelvo.db")) { db::ensure_schema(conn_); }

  // On the writer road, ready_entry returns nothing for an entry without a usable link, mirroring
  // the oracle's early return. retry_while_busy reruns the whole transaction while another
  // connection holds the lock, which the concurrency test relies on.
  void upsert(const FeedEntry& entry, std::string_view content,
              const config::SourceMetaMap& meta = {}, std::string_view feed = kFeed) {
    if (road_ == Road::upsert_item) {
      testing::upsert_item(conn_, "Feed Title", feed, entry, meta, now_, content);
      return;
    }
    const auto ready = ready_entry(entry, std::string(content), now_, false);
    if (!ready) return;
    db::retry_while_busy([&] {
      db::Transaction transaction(writer_.connection());
      store_ready_entry(writer_, "Feed Title", feed, meta, now_, *ready);
      transaction.commit();
    });
  }

  // Returns the 11 columns in the order listed, or an empty vector when no row has this URL.
  // IFNULL turns NULL into the text 'NULL' so it can be told apart from an empty string. Unwrapped
  // columns such as confidence read NULL as "".
  std::vector<std::string> row(std::string_view item_url) {
    auto statement = conn_.prepare(
        "SELECT source, source_url, title, IFNULL(author,'NULL'), published_at, first_seen_at, "
        "is_junk, IFNULL(country,'NULL'), confidence, content, IFNULL(ingested_at,'NULL') "
        "FROM items WHERE item_url=?1");
    statement.bind_all(item_url);
    std::vector<std::string> values;
    if (!statement.step()) return values;
    for (int column = 0; column < 11; ++column) values.push_back(statement.column_text(column));
    return values;
  }

  std::string column_of(std::string_view column, std::string_view item_url) {
    auto statement =
        conn_.prepare("SELECT " + std::string(column) + " FROM items WHERE item_url=?1");
    statement.bind_all(item_url);
    // "(no row)" cannot be a real column value in these tests, so a missing row shows up plainly.
    return statement.step() ? statement.column_text(0) : "(no row)";
  }

  std::vector<std::string> ioc_values() {
    return query_texts(conn_, "SELECT value FROM iocs ORDER BY value");
  }

  static constexpr const char* kFeed = "https://www.Example.org/feed.xml";
  testing::TempFolder folder_;
  db::Connection conn_;
  // The .250 milliseconds come back as "2024-06-01T12:00:00.250+00:00", showing that fractional
  // seconds are kept.
  UtcTime now_ = at("2024-06-01T12:00:00.250Z");
  Road road_ = Road::upsert_item;
  db::CachedConnection writer_{db::Connection::open(folder_ / "zelvo.db")};
};

// The entry-store cases, run on both roads: they must store alike.
class ItemStoreRoads : public ItemStoreTest,
                       public ::testing::WithParamInterface<ItemStoreTest::Road> {
 protected:
  // The road is fixed in the constructor, before any test body calls upsert. TEST_F tests keep the
  // oracle road.
  ItemStoreRoads() { road_ = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Roads, ItemStoreRoads,
                         ::testing::Values(ItemStoreTest::Road::upsert_item,
                                           ItemStoreTest::Road::writer),
                         [](const auto& info) {
                           return info.param == ItemStoreTest::Road::writer ? "Writer"
                                                                            : "UpsertItem";
                         });

TEST_P(ItemStoreRoads, NewEntryRowFromEntryAndSourceMetadata) {
  FeedEntry entry = entry_at("https://news.example.org/a");
  entry.authors = {{"Ann Author"}, {"Bo"}};
  entry.published = at("2024-05-01T10:15:30Z");
  entry.updated = at("2024-05-02T00:00:00Z");
  const config::SourceMetaMap meta = {
      {"example.org", {"Acme Research", "DE", "  HIGH "}},
  };
  // The publisher overrides "Feed Title", and "  HIGH " becomes "High". Published wins over
  // updated, only the first author is kept, and ingested_at stays NULL on both the item and the
  // indicator.
  upsert(entry, "Body mentions " + std::string(kMd5), meta);

  EXPECT_EQ(
      row("https://news.example.org/a"),
      (std::vector<std::string>{"Acme Research", kFeed, "A title", "Ann Author",
                                "2024-05-01T10:15:30+00:00", "2024-06-01T12:00:00.250+00:00", "0",
                                "DE", "High", "Body mentions " + std::string(kMd5), "NULL"}));
  EXPECT_EQ(ioc_values(), std::vector<std::string>{kMd5});
  EXPECT_EQ(
      query_texts(conn_, "SELECT first_seen_at || '|' || IFNULL(ingested_at,'NULL') FROM iocs"),
      std::vector<std::string>{"2024-06-01T12:00:00.250+00:00|NULL"});
}

// With no authors, author stays NULL; with no published or updated time, published_at becomes now.
// A missing country is stored as "", and a missing confidence as "Medium".
TEST_P(ItemStoreRoads, NewEntryDefaultsWithoutMetadataAuthorOrTimes) {
  FeedEntry entry = entry_at("https://other.example.net/b");
  entry.title.reset();
  upsert(entry, "text", {{"example.org", {"Publisher", std::nullopt, std::nullopt}}});

  const auto values = row("https://other.example.net/b");
  ASSERT_EQ(values.size(), 11u);
  EXPECT_EQ(values[0], "Publisher");  // the feed's host example.org decides, not the item's
  EXPECT_EQ(values[2], "");
  EXPECT_EQ(values[3], "NULL");
  EXPECT_EQ(values[4], "2024-06-01T12:00:00.250+00:00");
  EXPECT_EQ(values[7], "");
  EXPECT_EQ(values[8], "Medium");
}

TEST_P(ItemStoreRoads, UpdatedTimeStandsInForMissingPublishedTime) {
  FeedEntry entry = entry_at("https://example.org/u");
  entry.updated = at("2024-01-02T03:04:05.000001Z");
  upsert(entry, "text");
  // Microseconds survive into the stored text.
  EXPECT_EQ(column_of("published_at", "https://example.org/u"), "2024-01-02T03:04:05.000001+00:00");
}

// The "alternate" link wins over the rel-less one. An id that is an https URL stands in when there
// are no links. An urn id gives no link, so that entry is not stored at all.
TEST_P(ItemStoreRoads, EntryIsStoredUnderTheLinkThatIsChosenForFetching) {
  FeedEntry atom = entry_at("https://example.org/comments");
  atom.links.push_back({"https://example.org/article", "alternate"});
  upsert(atom, "text");
  FeedEntry id_only = entry_at("");
  id_only.links.clear();
  id_only.id = "https://example.org/by-id";
  upsert(id_only, "text");
  FeedEntry no_link = entry_at("");
  no_link.links.clear();
  no_link.id = "urn:uuid:5";
  upsert(no_link, "text");

  EXPECT_EQ(query_texts(conn_, "SELECT item_url FROM items ORDER BY id"),
            (std::vector<std::string>{"https://example.org/article", "https://example.org/by-id"}));
  EXPECT_NO_THROW(find_item_id_by_url(conn_, "https://example.org/article"));
  EXPECT_NO_THROW(find_item_id_by_url(conn_, "https://example.org/by-id"));
}

TEST_P(ItemStoreRoads, IndicatorsOfBlankContentComeFromTheEntry) {
  FeedEntry entry = entry_at("https://example.org/c");
  entry.summary = std::string("summary ") + kMd5;
  entry.content = std::string("body ") + kSha256;
  // The content holds only whitespace, including U+3000, so it counts as blank. Indicators are
  // taken from the summary and body instead; the result is sorted by value.
  upsert(entry, " \n\t\u3000");
  EXPECT_EQ(ioc_values(), (std::vector<std::string>{kMd5, kSha256}));
}

TEST_P(ItemStoreRoads, PublishedTimeOnlyMovesEarlier) {
  struct Case {
    const char* stored;  // nullptr for NULL
    const char* fresh;
    const char* expected;
  };
  // Case three is the same instant as the stored time, so the stored text is kept unchanged. The
  // last two cases differ only in the fresh time: 2024-04-01 is before now_ and replaces the
  // unreadable stored text, while 2030 is after now_ and does not.
  const std::vector<Case> cases = {
      {"2024-03-01T00:00:00+00:00", "2024-02-01T00:00:00Z", "2024-02-01T00:00:00+00:00"},
      {"2024-03-01T00:00:00+00:00", "2024-04-01T00:00:00Z", "2024-03-01T00:00:00+00:00"},
      {"2024-03-01T01:00:00+01:00", "2024-03-01T00:00:00Z", "2024-03-01T01:00:00+01:00"},
      {nullptr, "2024-04-01T00:00:00Z", "2024-04-01T00:00:00+00:00"},
      {"not a time", "2024-04-01T00:00:00Z", "2024-04-01T00:00:00+00:00"},
      {"not a time", "2030-01-01T00:00:00Z", "not a time"},
  };
  for (const auto& c : cases) {
    // Each case gets its own URL, and its row is stored from kFeed so the same-feed rule applies.
    // The empty content keeps the content rule out of the way.
    const std::string url = std::string("https://example.org/p/") + c.fresh;
    conn_
        .prepare(
            "INSERT INTO items(source, source_url, item_url, published_at) VALUES('s',?3,?1,?2)")
        .bind_all(url, c.stored ? std::optional<std::string>(c.stored) : std::nullopt, kFeed)
        .run();
    FeedEntry entry = entry_at(url);
    entry.published = at(c.fresh);
    upsert(entry, "");
    EXPECT_EQ(column_of("published_at", url), c.expected)
        << (c.stored ? c.stored : "NULL") << " vs " << c.fresh;
    conn_.exec("DELETE FROM items");
  }
}

// A feed that lists other feeds' links with old dates must not make the next
// retention run delete them: only the feed that stored an item moves its time.
TEST_P(ItemStoreRoads, AnotherFeedNeverMovesThePublishedTime) {
  const std::string hostile = "https://hostile.example/feed";
  const std::string dated = "https://example.org/dated";
  const std::string undated = "https://example.org/undated";
  for (const auto& [url, published] :
       {std::pair{dated, std::optional<std::string>("2024-03-01T00:00:00+00:00")},
        std::pair{undated, std::optional<std::string>()}}) {
    // The 'short' content, under 400 characters, lets the other feed's text replace it. That shows
    // the row was found and updated while its published time was left alone.
    conn_
        .prepare(
            "INSERT INTO items(source, source_url, item_url, published_at, content) "
            "VALUES('s',?3,?1,?2,'short')")
        .bind_all(url, published, kFeed)
        .run();
    FeedEntry entry = entry_at(url);
    entry.published = at("1970-01-01T00:00:00Z");
    upsert(entry, "text from the other feed", {}, hostile);
  }
  EXPECT_EQ(column_of("published_at", dated), "2024-03-01T00:00:00+00:00");
  EXPECT_EQ(column_of("IFNULL(published_at,'NULL')", undated), "NULL");
  EXPECT_EQ(column_of("source_url", dated), kFeed);
  // Short content is still completed from any feed, as before.
  EXPECT_EQ(column_of("content", dated), "text from the other feed");

  FeedEntry own = entry_at(dated);
  own.published = at("2024-02-01T00:00:00Z");
  // The default feed is kFeed, the row's own source_url, so here the earlier time is taken.
  upsert(own, "");
  EXPECT_EQ(column_of("published_at", dated), "2024-02-01T00:00:00+00:00");
}

TEST_P(ItemStoreRoads, ShortStoredContentIsReplacedCountingCharacters) {
  struct Case {
    std::string stored;
    std::string fresh;
    bool replaced;
  };
  // Stored content is measured in characters: 399 two-byte é are 798 bytes but 399 characters,
  // under 400, so they are replaced. Exactly 400 'x' are not. A blank fresh text never replaces,
  // even an empty stored one.
  const std::vector<Case> cases = {
      {repeated("\xC3\xA9", 399), "short " + std::string(kMd5), true},  // 798 bytes, 399 chars
      {repeated("x", 400), "new " + std::string(kMd5), false},
      {"", "   \n ", false},
      {"", "fresh " + std::string(kMd5), true},
  };
  for (const auto& c : cases) {
    const std::string url = "https://example.org/content";
    upsert(entry_at(url), c.stored);
    upsert(entry_at(url), c.fresh);
    EXPECT_EQ(column_of("content", url), c.replaced ? c.fresh : c.stored) << c.fresh;
    // Only the replacing texts carry kMd5, so one indicator means the fresh content was also
    // extracted.
    EXPECT_EQ(ioc_values().size(), c.replaced ? 1u : 0u) << c.fresh;
    conn_.exec("DELETE FROM iocs; DELETE FROM items;");
  }
}

TEST_P(ItemStoreRoads, SecondUpsertKeepsEveryOtherColumn) {
  FeedEntry entry = entry_at("https://example.org/k");
  entry.published = at("2024-05-01T00:00:00Z");
  upsert(entry, "first", {{"example.org", {"Pub", "FR", "low"}}});
  const auto before = row("https://example.org/k");
  entry.title = "Changed";
  // Through the oracle directly, with a different source, feed, metadata, now and title: only
  // content changes. "first" is short and the 500 'y' are not blank. The published time is the
  // same instant and comes from another feed, so it is kept.
  testing::upsert_item(conn_, "Other", "https://elsewhere.example/feed", entry, {},
                       at("2025-01-01T00:00:00Z"), repeated("y", 500));
  auto after = row("https://example.org/k");
  ASSERT_EQ(after.size(), 11u);
  EXPECT_EQ(after[9], repeated("y", 500));
  after[9] = before[9];
  EXPECT_EQ(after, before);
  EXPECT_EQ(query_int(conn_, "SELECT count(*) FROM items"), 1);
}

// A writer holding the write lock makes the store wait; it then finds the
// row the other writer committed instead of failing on the unique URL.
TEST_P(ItemStoreRoads, ConcurrentWriterOfTheSameUrlIsWaitedFor) {
  // other holds an open write transaction with the row already inserted. The upsert cannot write
  // until the thread commits 300 ms later; it then finds that row instead of inserting a duplicate
  // URL.
  const std::string url = "https://example.org/race";
  db::Connection other = db::Connection::open(folder_ / "zelvo.db");
  db::Transaction holder(other);
  other
      .prepare("INSERT INTO items(source, source_url, item_url, published_at) VALUES('s',?3,?1,?2)")
      .bind_all(url, "2024-05-01T00:00:00+00:00", kFeed)
      .run();
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.commit();
  });
  FeedEntry entry = entry_at(url);
  entry.published = at("2024-04-01T00:00:00Z");
  EXPECT_NO_THROW(upsert(entry, "late text"));
  release.join();
  EXPECT_EQ(query_int(conn_, "SELECT count(*) FROM items"), 1);
  // The row came from kFeed with a later time, so the entry's April time is taken. The row had no
  // content, so "late text" fills it.
  EXPECT_EQ(column_of("published_at", url), "2024-04-01T00:00:00+00:00");
  EXPECT_EQ(column_of("content", url), "late text");
}

TEST_F(ItemStoreTest, InsertFeedItemInsertsThenUpdatesPageColumns) {
  const std::string url = "https://example.org/page";
  // The arguments are source, source URL, item URL, title, author, published time, first-seen time
  // and content. The title is trimmed, the missing author is stored as "", and country and
  // confidence stay NULL.
  insert_feed_item(conn_, "src", "https://example.org/", url, std::string("  Page title \n"),
                   std::nullopt, at("2024-05-01T00:00:00Z"), now_, "one");
  EXPECT_EQ(row(url),
            (std::vector<std::string>{"src", "https://example.org/", "Page title", "",
                                      "2024-05-01T00:00:00+00:00", "2024-06-01T12:00:00.250+00:00",
                                      "0", "NULL", "", "one", "NULL"}));
  EXPECT_EQ(column_of("IFNULL(confidence,'NULL')", url), "NULL");

  // A second call with the same URL keeps source, source URL, published time and first-seen time.
  // It overwrites title (here with ""), author (trimmed) and content. No indicators are extracted
  // on either call.
  insert_feed_item(conn_, "other", "https://other.example/", url, std::nullopt,
                   std::string(" Ann "), std::nullopt, at("2025-01-01T00:00:00Z"), "two");
  EXPECT_EQ(row(url), (std::vector<std::string>{
                          "src", "https://example.org/", "", "Ann", "2024-05-01T00:00:00+00:00",
                          "2024-06-01T12:00:00.250+00:00", "0", "NULL", "", "two", "NULL"}));
  EXPECT_EQ(query_int(conn_, "SELECT count(*) FROM iocs"), 0);
}

// A page that yields no text this time keeps the text it had; a new row is
// stored with its blank text all the same.
TEST_F(ItemStoreTest, InsertFeedItemKeepsStoredContentOverBlankText) {
  const std::string url = "https://example.org/page";
  insert_feed_item(conn_, "src", "https://example.org/", url, std::string("Old"), std::nullopt,
                   std::nullopt, now_, " \n\t");
  // A new row keeps even blank text, exactly as given.
  EXPECT_EQ(column_of("content", url), " \n\t");
  insert_feed_item(conn_, "src", "https://example.org/", url, std::string("Old"), std::nullopt,
                   std::nullopt, now_, "the article");
  // U+00A0 counts as blank, so the stored article stays while the title is still updated.
  insert_feed_item(conn_, "src", "https://example.org/", url, std::string("New"), std::nullopt,
                   std::nullopt, now_, "\u00a0\n");
  EXPECT_EQ(column_of("title", url), "New");
  EXPECT_EQ(column_of("content", url), "the article");
}

TEST_P(ItemStoreRoads, ItemIdLookups) {
  upsert(entry_at("https://example.org/one"), "a");
  upsert(entry_at("https://example.org/two"), "b");
  const std::int64_t one = find_item_id_by_url(conn_, "https://example.org/one");
  // Ids follow insertion order. A missing URL throws NoRowError; a missing table throws db::Error.
  EXPECT_EQ(find_item_id_by_url(conn_, "https://example.org/two"), one + 1);
  EXPECT_THROW(find_item_id_by_url(conn_, "https://example.org/none"), db::NoRowError);

  conn_.exec("DROP TABLE items");
  EXPECT_THROW(find_item_id_by_url(conn_, "https://example.org/one"), db::Error);
}

TEST(SourceLookupTest, HostKeyOfFeedElseItem) {
  struct Case {
    const char* feed;
    const char* item;
    const char* key;
  };
  const std::vector<Case> cases = {
      {"https://www.Example.org/feed", "https://x.example.net/", "example.org"},
      {"not a url", "https://WWW.Item.Example/a", "item.example"},
      {"file:///feeds/local.xml", "https://item.example/a", "item.example"},
      {"", "", ""},
      {"https://news.example.co.uk/rss", "", "news.example.co.uk"},
  };
  for (const auto& c : cases) EXPECT_EQ(item_host_key(c.feed, c.item), c.key) << c.feed;
}

TEST(SourceLookupTest, MetadataByHostThenLastTwoLabels) {
  const config::SourceMetaMap meta = {
      {"example.org", {"Org", std::nullopt, std::nullopt}},
      {"co.uk", {"UK", std::nullopt, std::nullopt}},
      {"deep.news.example.org", {"Deep", std::nullopt, std::nullopt}},
  };
  const auto publisher = [&](std::string_view key) -> std::string {
    const auto* found = find_source_meta(meta, key);
    return found ? found->publisher.value_or("") : "(none)";
  };
  // An exact host match wins ("deep..." beats example.org). Otherwise the last two labels are
  // tried once, so "a.b.example.org" finds example.org and "example.co.uk" finds co.uk.
  EXPECT_EQ(publisher("example.org"), "Org");
  EXPECT_EQ(publisher("news.example.org"), "Org");
  EXPECT_EQ(publisher("a.b.example.org"), "Org");
  EXPECT_EQ(publisher("deep.news.example.org"), "Deep");
  EXPECT_EQ(publisher("example.co.uk"), "UK");  // one fallback key, however short
  EXPECT_EQ(publisher("other.net"), "(none)");
  EXPECT_EQ(publisher(""), "(none)");
}

TEST(SourceLookupTest, ConfidenceWords) {
  // Words are trimmed and matched ignoring case, and "hi" and "lo" are accepted too. Any other
  // word, an empty one, a missing one or missing metadata gives "Medium".
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {" HIGH ", "High"},       {"hi", "High"},        {"lo", "Low"},
      {"Low", "Low"},           {"certain", "Medium"}, {"", "Medium"},
      {std::nullopt, "Medium"},
  };
  for (const auto& [word, expected] : cases) {
    const config::SourceMeta meta{std::nullopt, std::nullopt, word};
    EXPECT_EQ(confidence_word(&meta), expected) << word.value_or("(none)");
  }
  EXPECT_EQ(confidence_word(nullptr), "Medium");
}

}  // namespace
}  // namespace zelvo::ingest
