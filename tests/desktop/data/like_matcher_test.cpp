// The in-memory LIKE matcher against SQLite's own, on random texts long
// enough for the sixteen-at-once search and random queries with wildcards.
#include "desktop/data/detail/like_matcher.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/db/database.hpp"
#include "common/text/utf8.hpp"

namespace zelvo::desktop::detail {
namespace {

std::string random_text(std::mt19937& random, std::size_t length, bool with_wildcards) {
  // Few distinct pieces, so that queries often match in part.
  const char* const pieces[] = {"a", "b", "ab", " ", "é", "日", ".", "\xC3", "\xA4"};
  const std::size_t choices = std::size(pieces) - (with_wildcards ? 0 : 2);
  std::string out;
  while (out.size() < length) {
    if (with_wildcards && random() % 6 == 0) {
      out += random() % 2 ? '%' : '_';
    } else {
      out += pieces[random() % choices];
    }
  }
  return out;
}

TEST(LikeMatcher, AnswersAsSqliteDoes) {
  std::mt19937 random(11);
  int matched = 0;
  for (int round = 0; round < 4000; ++round) {
    // Texts with bytes that are not UTF-8 now and then.
    std::string text = random_text(random, 20 + random() % 120, false);
    if (round % 5 == 0) text += "\xC3\xA4\xA4" + random_text(random, 10, false);
    const std::string query = random_text(random, 1 + random() % 6, true);
    const std::string pattern = "%" + query + "%";
    const LikeMatcher like(query);
    const bool expected = db::like_matches(pattern.c_str(), text.c_str());
    matched += expected ? 1 : 0;
    ASSERT_EQ(like.matches(text, text::is_valid_utf8(text)), expected)
        << ::testing::PrintToString(query) << " in " << ::testing::PrintToString(text);
  }
  // Both answers turn up often enough to tell.
  EXPECT_GT(matched, 400);
  EXPECT_LT(matched, 3600);
}

TEST(LikeMatcher, TakesReplacementCharactersAsSqliteDoes) {
  // U+FFFF, a lone lead byte and U+FFFD itself all read as U+FFFD.
  const char* const texts[] = {
      "a\xEF\xBF\xBF"
      "b",
      "a\xC3"
      "b",
      "a\xEF\xBF\xBD"
      "b"};
  const LikeMatcher like(
      "a\xEF\xBF\xBD"
      "b");
  EXPECT_FALSE(like.bytewise());
  for (const char* text : texts) {
    EXPECT_TRUE(like.matches(text, text::is_valid_utf8(text))) << text;
  }
  EXPECT_TRUE(LikeMatcher("a_b").bytewise());
  EXPECT_FALSE(LikeMatcher("\xFF").bytewise());
}

}  // namespace
}  // namespace zelvo::desktop::detail
