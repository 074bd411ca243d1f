// The feed list of `ingest`: exact and host-plus-path duplicates and the report.

#include "ingest/feeds/feed_list.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zelvo::ingest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The second copy is dropped and listed once. b is no URL yet is kept, since only its exact
// repeats would be dropped.
TEST(FeedList, ExactRepeatsAreDroppedOnceAndReported) {
  const auto list = reduce_feed_list({"https://a.example/f", "https://a.example/f", "b"});
  EXPECT_THAT(list.urls, ElementsAre("https://a.example/f", "b"));
  EXPECT_THAT(list.exact_duplicates, ElementsAre("https://a.example/f"));
  EXPECT_THAT(list.host_path_duplicates, IsEmpty());
  EXPECT_EQ(feed_list_report(list),
            "[feeds] loaded: 2 unique | dropped exact dupes: 1 | dropped host/path dupes: 0\n"
            "[feeds] exact duplicates removed:\n"
            "  - https://a.example/f\n");
}

TEST(FeedList, SameHostAndPathIsADuplicateWhateverSchemePortOrQuery) {
  const auto list = reduce_feed_list({
      "http://Example.org/feed",
      "https://example.org/feed",         // other scheme
      "https://example.org:8443/feed",    // other port
      "https://example.org/feed?page=2",  // other query
      "https://example.org/feed/",        // other path: kept
      "https://example.org",              // path "/"
      "https://example.org/",             // same key as the one before
      "not a url",
      "not a url",
      "also not a url",
  });
  EXPECT_THAT(list.urls, ElementsAre("http://Example.org/feed", "https://example.org/feed/",
                                     "https://example.org", "not a url", "also not a url"));
  EXPECT_THAT(list.host_path_duplicates,
              ElementsAre("https://example.org/feed", "https://example.org:8443/feed",
                          "https://example.org/feed?page=2", "https://example.org/"));
  EXPECT_THAT(list.exact_duplicates, ElementsAre("not a url"));
  // Counts come first, then one section per kind of duplicate, each listed in input order.
  EXPECT_EQ(feed_list_report(list),
            "[feeds] loaded: 5 unique | dropped exact dupes: 1 | dropped host/path dupes: 4\n"
            "[feeds] exact duplicates removed:\n"
            "  - not a url\n"
            "[feeds] host/path duplicates removed:\n"
            "  - https://example.org/feed\n"
            "  - https://example.org:8443/feed\n"
            "  - https://example.org/feed?page=2\n"
            "  - https://example.org/\n");
}

// With nothing dropped, both sections are left out rather than printed empty.
TEST(FeedList, EmptyListReportsOnlyTheCounts) {
  EXPECT_EQ(feed_list_report(reduce_feed_list({})),
            "[feeds] loaded: 0 unique | dropped exact dupes: 0 | dropped host/path dupes: 0\n");
}

}  // namespace
}  // namespace zelvo::ingest
