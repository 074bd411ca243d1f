#include "ingest/feeds/entry_link.hpp"

#include <gtest/gtest.h>

namespace zelvo::ingest {
namespace {

struct LinkCase {
  const char* name;
  std::vector<EntryLink> links;
  std::string id;
  std::optional<std::string> expected;
};

TEST(ChooseEntryLinkTest, PicksAlternateThenFirstLinkThenHttpId) {
  const std::vector<LinkCase> cases = {
      {"alternate after a link without rel",
       {{"https://a.example/first", std::nullopt}, {"https://a.example/alt", "alternate"}},
       "tag:x",
       "https://a.example/alt"},
      {"first link when no alternate",
       {{"https://a.example/enc", "enclosure"}, {"https://a.example/other", std::nullopt}},
       "tag:x",
       "https://a.example/enc"},
      {"empty alternate stops the search",
       {{"https://a.example/first", "related"},
        {"", "alternate"},
        {"https://a.example/alt2", "alternate"}},
       "tag:x",
       "https://a.example/first"},
      {"rel compared exactly", {{"https://a.example/x", "Alternate"}}, "", "https://a.example/x"},
      {"http id without links", {}, "http://a.example/by-id", "http://a.example/by-id"},
      {"https id when the first href is empty",
       {{"", std::nullopt}},
       "https://a.example/id",
       "https://a.example/id"},
      {"no link and an id that is no http URL", {}, "urn:uuid:1", std::nullopt},
      {"uppercase scheme of the id is not taken", {}, "HTTP://a.example/", std::nullopt},
      {"a relative alternate counts as empty: the first link is taken",
       {{"https://a.example/first", "related"}, {"2024/post.html", "alternate"}},
       "tag:x",
       "https://a.example/first"},
      {"links that name no page fall through to the id",
       {{"javascript:alert(1)", std::nullopt}, {"mailto:a@a.example", "alternate"}},
       "https://a.example/id",
       "https://a.example/id"},
      {"a relative first link and no http id give none",
       {{"/post/1", std::nullopt}},
       "urn:uuid:1",
       std::nullopt},
      {"an id that starts with http but does not parse is not taken", {}, "http://", std::nullopt},
      {"a link holding CR LF names no page",
       {{"http://a.example/b.html\r\nX-Injected: 1", std::nullopt}},
       "tag:x",
       std::nullopt},
      {"a link ending in ESC [31m names no page",
       {{"https://a.example/b\x1b[31m", "alternate"}},
       "tag:x",
       std::nullopt},
      {"a link holding NUL falls through to the id",
       {{std::string("https://a.example/b\0c", 21), std::nullopt}},
       "https://a.example/id",
       "https://a.example/id"},
      {"tab, DEL, C1 and bidirectional controls name no page",
       {{"https://a.example/\tb", "alternate"},
        {"https://a.example/b\x7f", std::nullopt},
        {"https://a.example/\xC2\x9B" "2J", std::nullopt},
        {"https://a.example/\xE2\x80\xAE" "exe", std::nullopt}},
       "https://a.example/\xE2\x81\xA6id",
       std::nullopt},
  };
  for (const auto& c : cases) {
    FeedEntry entry;
    entry.id = c.id;
    entry.links = c.links;
    EXPECT_EQ(choose_entry_link(entry), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zelvo::ingest
