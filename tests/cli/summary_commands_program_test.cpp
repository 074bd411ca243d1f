// summarize-batch and summarize-one through the built program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/db/database.hpp"
#include "support/db_queries.hpp"
#include "support/sandbox.hpp"

namespace zelvo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// An article with a title, a byline, a share line and two paragraphs.
constexpr const char* kArticle =
    "Loader hits banks\nBy Jane Doe\nShare on Twitter\n\nThe loader arrived by mail. It "
    "spread.\n\nBanks were warned on Monday. They patched.";
// The summary the program is expected to store for kArticle.
constexpr const char* kSummary =
    "Banks were warned on Monday. The loader arrived by mail. It spread. Banks were warned on "
    "Monday.";

// Each test starts from a database created by one `retain` run, with an empty feed list and an
// empty phrase map.
class SummaryProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    box.add_config("feeds.yaml", "feeds: []\n");
    box.add_config("attack_map.yaml", "[]\n");
    // ASSERT in SetUp ends the test before its body if the database could not be made.
    ASSERT_EQ(box.run({"retain"}).status, 0);
  }

  db::Connection open() { return db::Connection::open(box.work_dir() / "ti.db"); }

  // Inserts an item with a fixed source and title; a null `summary` binds SQL NULL. Returns the
  // new row id for `summarize-one`.
  std::int64_t add_item(const std::string& url, const std::string& content,
                        const char* summary = nullptr) {
    auto conn = open();
    conn.prepare(
            "INSERT INTO items(source, source_url, item_url, title, content, summary) "
            "VALUES ('Blog', 'https://blog.example/feed', ?1, 'Loader Hits Banks', ?2, ?3)")
        .bind(1, url)
        .bind(2, content)
        .bind(3, summary ? std::optional<std::string>(summary) : std::nullopt)
        .run();
    return conn.last_insert_rowid();
  }

  std::vector<std::string> summaries() {
    auto conn = open();
    // Summaries in id order; a NULL summary comes back as the text "NULL", as the expectations
    // below rely on.
    return testing::query_texts(conn, "SELECT summary FROM items ORDER BY id");
  }

  test::Sandbox box;
};

// Only items that gain a summary are counted: empty and very short content stay NULL, and a second
// run finds nothing left to do.
TEST_F(SummaryProgram, BatchCountsWhatItStored) {
  const auto empty = box.run({"summarize-batch"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "[summaries] updated 0 items\n");

  add_item("https://blog.example/1", kArticle);
  add_item("https://blog.example/2", "");
  add_item("https://blog.example/3", "Too short.");
  const auto first = box.run({"summarize-batch"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "[summaries] updated 1 items\n");
  EXPECT_THAT(summaries(), ElementsAre(kSummary, "NULL", "NULL"));

  const auto again = box.run({"summarize-batch"});
  EXPECT_EQ(again.out, "[summaries] updated 0 items\n");
}

// The item is found by id alone, whatever its item_url. An existing summary is replaced, and empty
// content leaves an empty summary.
TEST_F(SummaryProgram, OneItemByIdWhateverItsAddress) {
  const auto not_a_url = add_item("not a url", kArticle, "old");
  const auto address = add_item("http://192.0.2.7/report", kArticle);
  const auto blank = add_item("https://blog.example/blank", "", "an older summary");
  for (const auto id : {not_a_url, address, blank}) {
    const auto run = box.run({"summarize-one", std::to_string(id)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "[summaries] item " + std::to_string(id) + " summarized.\n");
  }
  EXPECT_THAT(summaries(), ElementsAre(kSummary, kSummary, ""));
}

// An unknown id fails with nothing on standard output, and stored summaries stay as they were.
TEST_F(SummaryProgram, UnknownIdEndsWithAnErrorAndChangesNothing) {
  add_item("https://blog.example/1", kArticle, "kept");
  const auto run = box.run({"summarize-one", "9999"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, HasSubstr("Error: no item with id 9999"));
  EXPECT_THAT(summaries(), ElementsAre("kept"));
}

}  // namespace
}  // namespace zelvo
