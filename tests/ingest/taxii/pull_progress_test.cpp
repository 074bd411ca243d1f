// The loop guard of a TAXII pull: progress, not repeated "next" values.
#include "ingest/taxii/detail/pull_progress.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo::ingest::taxii {
namespace {

std::vector<StixRow> page_of(int first, int count) {
  std::vector<StixRow> rows;
  for (int i = first; i < first + count; ++i) {
    rows.push_back({.id = "indicator--" + std::to_string(i), .type = "indicator", .raw = "{}"});
  }
  return rows;
}

// Every page begins with the same object, then brings new ones: progress.
TEST(PullProgress, AnObjectRepeatedAtTheTopOfEveryPageIsNoLoop) {
  PullProgress progress;
  const StixRow marking{.id = "marking-definition--1", .type = "marking-definition", .raw = "{}"};
  for (int page = 0; page < 10; ++page) {
    std::vector<StixRow> rows = page_of(page * 3, 3);
    rows.insert(rows.begin(), marking);
    EXPECT_EQ(progress.record_page(rows), std::nullopt);
  }
}

TEST(PullProgress, PagesThatBringNothingNewAreALoop) {
  PullProgress repeated;
  EXPECT_EQ(repeated.record_page(page_of(0, 2)), std::nullopt);
  EXPECT_EQ(repeated.record_page(page_of(1, 2)), std::nullopt);  // one new object is progress
  EXPECT_THAT(repeated.record_page(page_of(1, 1)),
              ::testing::Optional(::testing::HasSubstr("only objects received before")));

  PullProgress empty;
  for (std::size_t page = 1; page < PullProgress::kEmptyPagesInARow; ++page) {
    EXPECT_EQ(empty.record_page({}), std::nullopt);
  }
  EXPECT_THAT(empty.record_page({}),
              ::testing::Optional(::testing::HasSubstr("pages in a row without any object")));
}

}  // namespace
}  // namespace zelvo::ingest::taxii
