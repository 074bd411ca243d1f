/*
 * Checks which URL choose_entry_link gives for a feed entry, judged from its links and id. The
 * cases trace this order: first, the first link whose rel is exactly alternate, if it names a
 * page. Otherwise the first link, if it names a page. Otherwise the id, if it starts with
 * lowercase http and parses. Otherwise none. A link names no page when it is empty, relative, of
 * another scheme, or holds blanks, controls or invisible characters. Such a link is passed over,
 * not replaced by a later one.
 */
#include "ingest/feeds/entry_link.hpp"

#include <gtest/gtest.h>

namespace zelvo::ingest {
namespace {

// name labels a failing case in the assertion output; expected is nullopt when no page is chosen.
struct LinkCase {
  const char* name;
  std::vector<EntryLink> links;
  std::string id;
  std::optional<std::string> expected;
};

TEST(ChooseEntryLinkTest, PicksAlternateThenFirstLinkThenHttpId) {
  // Third case traced: the first alternate is empty, so alt2 is never looked at, and the first
  // link is taken although its rel is related. In the tab case every link fails and the id fails
  // the same test, so the result is none.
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
        {"https://a.example/\xC2\x9B"
         "2J",
         std::nullopt},
        {"https://a.example/\xE2\x80\xAE"
         "exe",
         std::nullopt}},
       "https://a.example/\xE2\x81\xA6id",
       std::nullopt},
      {"a link with non-ASCII letters is a page",
       {{"https://b\xC3\xBC"
         "cher.example/\xE6\x97\xA5",
         std::nullopt}},
       "tag:x",
       "https://b\xC3\xBC"
       "cher.example/\xE6\x97\xA5"},
  };
  for (const auto& c : cases) {
    // A fresh entry per case with only id and links set, so only these two differ between cases.
    FeedEntry entry;
    entry.id = c.id;
    entry.links = c.links;
    EXPECT_EQ(choose_entry_link(entry), c.expected) << c.name;
  }
}

// Each of these would be fetched as another page than the one written: the
// entry falls back to its id.
TEST(ChooseEntryLinkTest, LinksHoldingBlanksOrHiddenCharactersNameNoPage) {
  // Each href is the entry's only link and its alternate, so once it is refused the http id is the
  // only page left.
  const std::vector<std::string> hrefs = {
      "https://a.example/b c.html",          // blank
      "https://evil\xE2\x80\x8B.example/b",  // zero-width space
      "https://a.example/b\xE2\x80\x8D",     // zero-width joiner
      "https://a.example/b\xEF\xBB\xBF",     // byte-order mark
      "https://a.example/b\xC2\xAD"
      "c",  // soft hyphen
      "https://a.example/\xC2\xA0"
      "b",                                // no-break space
      "https://a.example/b\xE3\x80\x80",  // ideographic space
      "https://a.example/b\xE2\x80\xA8",  // line separator
      "https://a.example/\xD8\x9C"
      "b",  // Arabic letter mark
      "https://a.example/\xF3\xA0\x80\x81"
      "b",  // tag character
  };
  for (const std::string& href : hrefs) {
    FeedEntry entry;
    entry.id = "https://a.example/id";
    entry.links = {{href, "alternate"}};
    EXPECT_EQ(choose_entry_link(entry), "https://a.example/id") << href;
  }
}

}  // namespace
}  // namespace zelvo::ingest
