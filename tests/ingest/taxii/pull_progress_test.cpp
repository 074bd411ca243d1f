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

// What the guard keeps after `pages` pages of fresh objects, each asked for
// with a fresh "next" value of `next_size` bytes.
std::size_t kept_after(int pages, std::size_t next_size) {
  PullProgress progress;
  std::optional<std::string> next;
  for (int page = 0; page < pages; ++page) {
    EXPECT_EQ(progress.record_page(next, page_of(page * 2, 2)), std::nullopt);
    std::string fresh(next_size, 'n');
    fresh.replace(0, std::to_string(page).size(), std::to_string(page));
    next = std::move(fresh);
  }
  return progress.kept_bytes();
}

TEST(PullProgress, LongFreshNextValuesKeepTheMemoryFlat) {
  const std::size_t small = kept_after(20, 8);
  EXPECT_EQ(kept_after(20, 1024 * 1024), small);
  EXPECT_GT(small, 0u);
}

TEST(PullProgress, TheSameNextOnEveryPageIsNoLoop) {
  PullProgress progress;
  EXPECT_EQ(progress.record_page(std::nullopt, page_of(0, 3)), std::nullopt);
  for (int page = 1; page < 10; ++page) {
    EXPECT_EQ(progress.record_page("session", page_of(page * 3, 3)), std::nullopt);
  }
}

TEST(PullProgress, PagesThatBringNothingNewAreALoop) {
  PullProgress repeated;
  EXPECT_EQ(repeated.record_page(std::nullopt, page_of(0, 2)), std::nullopt);
  EXPECT_THAT(repeated.record_page("x", page_of(1, 1)), ::testing::Optional(::testing::HasSubstr(
                                                            "only objects received before")));

  PullProgress same_first;
  EXPECT_EQ(same_first.record_page("a", page_of(0, 1)), std::nullopt);
  EXPECT_EQ(same_first.record_page("b", page_of(1, 1)), std::nullopt);
  // The object came before, but the page brings a new one too: only the
  // same first object under the same "next" tells the loop.
  EXPECT_THAT(same_first.record_page("a", page_of(0, 2)),
              ::testing::Optional(::testing::HasSubstr("same first object")));

  PullProgress empty;
  for (std::size_t page = 1; page < PullProgress::kEmptyPagesInARow; ++page) {
    EXPECT_EQ(empty.record_page(std::to_string(page), {}), std::nullopt);
  }
  EXPECT_THAT(empty.record_page("last", {}),
              ::testing::Optional(::testing::HasSubstr("pages in a row without any object")));
}

}  // namespace
}  // namespace zelvo::ingest::taxii
