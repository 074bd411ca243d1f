/*
 * Checks the summary store against a test item database. summarize_pending_items picks items whose
 * summary is missing or under 40 characters, highest ids first up to a limit, and stores only
 * useful summaries, all in one transaction. load_item_for_summary reads an item with nulls as
 * empty text and bad bytes repaired. summarize_one_item and update_item_summary write a single
 * item whatever the result. The fixture adds items titled "Title" and reads summaries back in id
 * order, with a null shown as "NULL".
 */
#include "summarize/summary_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "extract/item_database.hpp"
#include "support/db_queries.hpp"

namespace zelvo::summarize {
namespace {

using extract::testing::ItemDatabase;
using ::testing::ElementsAre;

const std::string kArticle =
    "The loader arrived by mail. It spread.\n\nBanks were warned on Monday. They patched.";
const std::string kArticleSummary =
    "Banks were warned on Monday. The loader arrived by mail. It spread. Banks were warned on "
    "Monday.";
// One sentence of 21 characters and 41 bytes: stored, and selected again.
const std::string kTwoByteSentence =
    "\u00c9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
    "\u00e9\u00e9\u00e9\u00e9\u00e9.";

class SummaryStore : public ::testing::Test {
 protected:
  std::int64_t add(const std::string& url, std::optional<std::string> content,
                   std::optional<std::string> summary = std::nullopt) {
    return items.add_item(
        {.item_url = url, .title = "Title", .summary = summary, .content = content});
  }
  std::vector<std::string> summaries() {
    return testing::query_texts(items.conn, "SELECT summary FROM items ORDER BY id");
  }
  std::size_t run_batch(std::int64_t limit = kSummaryBatchLimit) {
    return summarize_pending_items(items.conn, SummaryOptions{}, limit);
  }

  ItemDatabase items;
};

TEST_F(SummaryStore, BatchSummarisesPendingItemsAndStoresUsefulOnes) {
  const std::string kept(40, 'k');
  add("https://a.example/null", kArticle);
  add("https://a.example/short", kArticle, "short");
  add("https://a.example/done", kArticle, kept);
  add("https://a.example/empty", "");
  add("https://a.example/none", std::nullopt);
  add("https://a.example/tiny", "Tiny text.");
  add("https://a.example/bytes", kTwoByteSentence);
  ASSERT_EQ(kTwoByteSentence.size(), 41u);

  // Three stores: the null and the short summary are replaced, and the two-byte sentence is
  // stored. The 40-character summary is untouched, and the empty, absent and tiny items stay null;
  // the tiny one is not counted.
  EXPECT_EQ(run_batch(), 3u);
  EXPECT_THAT(summaries(), ElementsAre(kArticleSummary, kArticleSummary, kept, "NULL", "NULL",
                                       "NULL", kTwoByteSentence));

  // The tiny item comes up again and is still too short; the two-byte one has
  // fewer than 40 characters, so it is summarised again.
  EXPECT_EQ(run_batch(), 1u);
  EXPECT_THAT(summaries(), ElementsAre(kArticleSummary, kArticleSummary, kept, "NULL", "NULL",
                                       "NULL", kTwoByteSentence));
}

TEST_F(SummaryStore, BatchTakesTheHighestIdsFirst) {
  for (int i = 0; i < 3; ++i) add("https://a.example/" + std::to_string(i), kArticle);
  // Ids 2 and 3 are taken first, so the first item stays null until the next run; the third run
  // finds every summary long enough.
  EXPECT_EQ(run_batch(2), 2u);
  EXPECT_THAT(summaries(), ElementsAre("NULL", kArticleSummary, kArticleSummary));
  EXPECT_EQ(run_batch(2), 1u);
  EXPECT_EQ(run_batch(2), 0u);
}

TEST_F(SummaryStore, BatchErrorKeepsNothingOfTheRun) {
  const auto first = add("https://a.example/1", kArticle);
  add("https://a.example/2", kArticle);
  add("https://a.example/3", kArticle);
  // The lowest id is updated last.
  items.conn.exec("CREATE TRIGGER refuse BEFORE UPDATE OF summary ON items WHEN NEW.id = " +
                  std::to_string(first) + " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  // The abort on the last update undoes the two updates already written, so the run is all or
  // nothing.
  EXPECT_THROW(run_batch(), db::Error);
  EXPECT_THAT(summaries(), ElementsAre("NULL", "NULL", "NULL"));
}

TEST_F(SummaryStore, LoadReadsNullAsEmptyAndRepairsText) {
  // A raw insert leaves the title and content null for the loader to read.
  items.conn.exec("INSERT INTO items(source, source_url, item_url) VALUES ('s', 'f', '')");
  const auto bare = items.conn.last_insert_rowid();
  const ItemForSummary loaded = load_item_for_summary(items.conn, bare);
  EXPECT_EQ(loaded.title, "");
  EXPECT_EQ(loaded.item_url, "");
  EXPECT_EQ(loaded.content, "");

  const auto bad = add("https://a.example/bad", std::string("caf\xC3 ok"));
  // The truncated character is replaced by U+FFFD, and the rest of the text is kept.
  EXPECT_EQ(load_item_for_summary(items.conn, bad).content, "caf\uFFFD ok");
  EXPECT_THROW(load_item_for_summary(items.conn, bad + 100), db::NoRowError);
}

TEST_F(SummaryStore, OneItemIsStoredWhateverItsSummary) {
  const auto article = add("not a url", kArticle, "old summary");
  const auto blank = add("https://example.com/blank", "   ", "an older summary that goes");
  summarize_one_item(items.path(), article);
  summarize_one_item(items.path(), blank);
  // The old summaries are overwritten even where the new one is empty, and the non-address item
  // takes the generic route.
  EXPECT_THAT(summaries(), ElementsAre(kArticleSummary, ""));

  EXPECT_THROW(summarize_one_item(items.path(), blank + 1), db::NoRowError);
  // Unlike summarize_one_item, the update reports zero changed rows for a missing id instead of
  // throwing.
  EXPECT_EQ(update_item_summary(items.conn, "x", blank + 1), 0);
}

}  // namespace
}  // namespace zelvo::summarize
