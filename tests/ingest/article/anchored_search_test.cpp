/*
 * Checks that find_around_anchor gives the same span as a plain search of the whole text when the
 * match lies within reach of the anchor words. It is given the full heading regex, a cheap regex
 * for the words alone, and a reach of 64 on each side. It may miss only a match that starts or
 * ends further off. Both searches are reduced to optional spans so they compare directly.
 */
#include "ingest/article/anchored_search.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "article_fixtures.hpp"

namespace zelvo::ingest {
namespace {

using test::repeated;

// The heading may carry attributes, inline tags and any whitespace around the words, including
// newlines, in any letter case.
const Regex kHeading{
    R"((?is)<h[1-4][^>]*>\s*(?:<[^>]+>)*\s*Key\s+Points\s*(?:<[^>]+>)*\s*</h[1-4]>)"};
const Regex kWords{R"((?i)Key\s+Points)"};

std::optional<Span> around(std::string_view text) {
  const auto match = find_around_anchor(kHeading, kWords, text, 64, 64);
  if (!match) return std::nullopt;
  return match->span();
}

std::optional<Span> plain(std::string_view text) {
  const auto match = kHeading.find(text);
  if (!match) return std::nullopt;
  return match->span();
}

TEST(FindAroundAnchor, AgreesWithAPlainSearchWithinReach) {
  const std::vector<std::string> texts = {
      "",
      "no heading here",
      "<h2>Key Points</h2>",
      "text <h3 class='x'><b>KEY\n points</b></h3></div><h2>Key Points</h2>",
      "<h2 title=\"Key Points\">Key Points</h2>",
      "Key Points<h2>Key Points<p></h2></h3>",
      "<h2>Key Points" + repeated(" x", 200) + "</h2><h4>Key Points</h4>",
      repeated("Key Points ", 50) + "<h1><i>Key Points</i></h1>" + repeated("Key Points ", 50),
  };
  // Some texts hold the words outside any heading, for example in an attribute or before an
  // unclosed tag. Anchor hits there must not change the result.
  for (const auto& text : texts) EXPECT_EQ(around(text), plain(text)) << text;
}

TEST(FindAroundAnchor, MissesOnlyMatchesReachingBeyondTheWindow) {
  // "<h2>" plus 30 "<b>" puts the words 94 bytes after the match start, past the reach of 64.
  const std::string far_start = "<h2>" + repeated("<b>", 30) + "Key Points</h2>";
  EXPECT_TRUE(plain(far_start));
  EXPECT_EQ(around(far_start), std::nullopt);
  const std::string far_end = "<h2>Key Points" + repeated("</b>", 40) + "</h2>";
  EXPECT_TRUE(plain(far_end));
  EXPECT_EQ(around(far_end), std::nullopt);
  // The end of a match found comes from the whole text, not from the window.
  const std::string long_end = "<h2>Key Points</h2>" + repeated("</b>", 40) + "</h2>";
  // The tag skipping after the words carries the match over all 40 closers to the last </h2>. That
  // makes the span 4 + 10 + 5 + 160 + 5 = 184 bytes, far past 64 after the words.
  EXPECT_EQ(around(long_end), (Span{0, long_end.size()}));
}

}  // namespace
}  // namespace zelvo::ingest
