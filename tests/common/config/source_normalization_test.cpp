#include "common/config/source_normalization.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zelvo::config {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

TEST(UniqueFeedUrls, KeepsFirstOccurrencesByteForByte) {
  // Only the exact repeat of "a" is dropped; "A", " a" and the URL without its trailing slash all
  // survive, so no case folding, trimming or URL normalisation happens before comparing.
  EXPECT_THAT(unique_feed_urls({"a", "b", "a", "A", "https://x/", "https://x", " a"}),
              ElementsAre("a", "b", "A", "https://x/", "https://x", " a"));
}

TEST(SourceHostKey, NormalisesCaseBlanksAndLeadingWww) {
  const struct {
    const char* host;
    const char* key;
  } cases[] = {
      {"Example.COM", "example.com"},
      {"  www.Example.com\t", "example.com"},
      {" WWW.www.Example.com ", "example.com"},
      {"www.www.www.", ""},
      {"blog.www.example.com", "blog.www.example.com"},
      {"wwwexample.com", "wwwexample.com"},
      {"\u00a0\u3000news.example\u2003", "news.example"},  // Unicode white space
      {"\u200bexample.com", "\u200bexample.com"},          // not white space
      {"Example.com:8443/Path", "example.com:8443/path"},
      {"ÄBC.example", "Äbc.example"},  // only ASCII letters are folded
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(source_host_key(c.host), c.key) << c.host;
}

TEST(NormalizeConfidence, MapsWordsToHighMediumLow) {
  const struct {
    const char* word;
    const char* normalized;
  } cases[] = {
      {" HIGH ", "High"},   {"Hi", "High"},         {"high", "High"},  {"\u00a0high\u2028", "High"},
      {"LOW", "Low"},       {"lo", "Low"},          {" Low\t", "Low"}, {"med", "Medium"},
      {"Medium", "Medium"}, {"", "Medium"},         {"   ", "Medium"}, {"higher", "Medium"},
      {"h i", "Medium"},    {"ＨＩＧＨ", "Medium"},
  };
  // Only surrounding white space is ignored. Anything not recognised falls back to Medium,
  // including blanks, words with inner spaces, longer words such as "higher" and full-width
  // letters.
  for (const auto& c : cases) EXPECT_EQ(normalize_confidence(c.word), c.normalized) << c.word;
}

TEST(NormalizeSourceMeta, MergesKeysAndKeepsAbsentConfidence) {
  const SourceMetaMap loaded = {
      {" WWW.Example.com ", SourceMeta{"Example", "US", " HIGH "}},
      {"www.www.example.COM", SourceMeta{"Example", "US", " HIGH "}},
      {"other.example", SourceMeta{"Other", std::nullopt, std::nullopt}},
      {"third.example", SourceMeta{std::nullopt, "FR", ""}},
  };
  // The two spellings of example.com collapse into one entry, whose confidence becomes High. An
  // absent confidence stays absent, while an empty one becomes Medium.
  EXPECT_THAT(normalize_source_meta(loaded),
              ElementsAre(Pair("example.com", SourceMeta{"Example", "US", "High"}),
                          Pair("other.example", SourceMeta{"Other", std::nullopt, std::nullopt}),
                          Pair("third.example", SourceMeta{std::nullopt, "FR", "Medium"})));
}

}  // namespace
}  // namespace zelvo::config
