// What real feeds get wrong and the parser still reads: one small feed per
// case, compared through a short description of the parsed feed.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ingest/feeds/entry_link.hpp"
#include "ingest/feeds/feed_parser.hpp"
#include "support/test_data.hpp"

namespace zelvo::ingest {
namespace {

// Renders an optional text for describe: "-" when absent, "<N bytes>" when longer than 80 bytes so
// that huge bodies stay comparable (11,000,000 'y' becomes "<11000000 bytes>"), and otherwise the
// text itself.
std::string shown(const std::optional<std::string>& text) {
  if (!text) return "-";
  if (text->size() > 80) return std::string("<").append(std::to_string(text->size())) + " bytes>";
  return *text;
}

// Absent times show as "-". Present ones go through format_rfc3339, which the expected strings
// show in the "+00:00" offset form.
std::string shown(const std::optional<UtcTime>& time) { return time ? format_rfc3339(*time) : "-"; }

// One line per entry (title, the link a task would fetch, published and
// updated times, summary), then one line per dropped entry.
std::string describe(const ParsedFeed& feed) {
  std::string out;
  for (const FeedEntry& entry : feed.entries) {
    // The link column is what choose_entry_link picks, not the first raw link, so resolution
    // against xml:base or the feed URL, and the refusal of unusable links, show up here as text or
    // "-".
    out += shown(entry.title) + " | " + shown(choose_entry_link(entry)) + " | " +
           shown(entry.published) + " | " + shown(entry.updated) + " | " + shown(entry.summary) +
           "\n";
  }
  // Dropped-entry notes come after all entries, each on its own "dropped: " line.
  for (const std::string& dropped : feed.dropped) out += "dropped: " + dropped + "\n";
  return out;
}

// Wraps items in an RSS 2.0 channel with the fixed title "T" and declares the dcterms prefix, so
// that items may carry dcterms:issued.
std::string rss(const std::string& items) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
         "xmlns:dcterms=\"http://purl.org/dc/terms/\"><channel><title>T</title>" +
         items + "</channel></rss>";
}

std::string item(const std::string& title, const std::string& extra = "") {
  return "<item><title>" + title + "</title><link>https://news.example.org/" + title + "</link>" +
         extra + "</item>";
}

// One table row: a name that is streamed into failure messages, the raw body, the feed URL passed
// as the base for relative links ("" for none), and the exact describe output.
struct RecoveryCase {
  const char* name;
  std::string body;
  const char* feed_url;
  const char* expected;
};

std::vector<RecoveryCase> recovery_cases() {
  // huge_attribute is 11,000,000 bytes, above the 10 MB limit named in the expected dropped
  // message. deep opens 100,001 elements, one more than the nesting limit named there.
  const std::string huge_attribute(11 * 1000 * 1000, 'a');
  std::string deep;
  // deep never closes its tags, so that body also ends before its document does.
  for (int i = 0; i < 100'001; ++i) deep += "<x>";
  // Every expected line ends in "\n", the last one too. An entry whose link cannot be used stays
  // in the output with "-" in its link column instead of being dropped.
  return {
      {"dates outside what the time type holds are no dates, in every format",
       rss(item("rss", "<pubDate>Mon, 01 Jan 0001 00:00:00 GMT</pubDate>")), "",
       "rss | https://news.example.org/rss | - | - | -\n"},
      {"an Atom date far in the future is no date; the next one still counts",
       "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><title>atom</title>"
       "<link href=\"https://a.example/1\"/><published>9999-12-31T23:59:59Z</published>"
       "<updated>2024-05-01T00:00:00Z</updated></entry></feed>",
       "", "atom | https://a.example/1 | - | 2024-05-01T00:00:00+00:00 | -\n"},
      {"a JSON Feed date of year 1 is no date",
       R"({"version":"https://jsonfeed.org/version/1.1","items":[{"id":"1","title":"json",)"
       R"("url":"https://j.example/1","date_published":"0001-01-01T00:00:00Z"}]})",
       "", "json | https://j.example/1 | - | - | -\n"},
      {"links resolve against xml:base, nested bases against each other",
       "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:base=\"https://blog.example.org/\">"
       "<entry xml:base=\"2024/\"><title>based</title><link href=\"05/post.html\"/></entry>"
       "<entry><title>own base</title>"
       "<link xml:base=\"https://cdn.example.net/a/\" href=\"../b\"/></entry></feed>",
       "https://feeds.example.org/atom",
       "based | https://blog.example.org/2024/05/post.html | - | - | -\n"
       "own base | https://cdn.example.net/b | - | - | -\n"},
      {"links without xml:base resolve against the feed's URL",
       rss("<item><title>relative</title><link>2024/05/post.html</link></item>"
           "<item><title>rooted</title><link>/p?id=1</link></item>"),
       "https://blog.example.org/feed/",
       "relative | https://blog.example.org/feed/2024/05/post.html | - | - | -\n"
       "rooted | https://blog.example.org/p?id=1 | - | - | -\n"},
      {"a relative link with nothing to resolve it against is no link",
       rss("<item><title>relative</title><link>2024/05/post.html</link></item>"
           "<item><title>script</title><link>javascript:alert(1)</link></item>"),
       "", "relative | - | - | - | -\nscript | - | - | - | -\n"},
      {"upper-case hexadecimal references decode", rss(item("&#X41;&#x42;&#67;")), "",
       "ABC | https://news.example.org/ABC | - | - | -\n"},
      {"stray markup in an RSS title keeps the title's text and the item's other elements",
       rss("<item><title>Use <b>bold</title><link>https://news.example.org/b</link>"
           "<pubDate>Wed, 01 May 2024 10:00:00 GMT</pubDate>"
           "<description>line<br>next</description></item>" +
           item("after")),
       "",
       "Use bold | https://news.example.org/b | 2024-05-01T10:00:00+00:00 | - | line<br>next</br>\n"
       "after | https://news.example.org/after | - | - | -\n"},
      {"the date forms feeds carry beyond RFC 822 and RFC 3339",
       rss(item("issued", "<dcterms:issued>2024-05-02T10:00:00Z</dcterms:issued>") +
           item("month", "<pubDate>2024-05</pubDate>") + item("year", "<pubDate>2024</pubDate>") +
           item("asctime", "<pubDate>Wed May  1 10:15:30 2024</pubDate>") +
           item("day", "<pubDate>1 May 2024</pubDate>")),
       "",
       "issued | https://news.example.org/issued | 2024-05-02T10:00:00+00:00 | - | -\n"
       "month | https://news.example.org/month | 2024-05-01T00:00:00+00:00 | - | -\n"
       "year | https://news.example.org/year | 2024-01-01T00:00:00+00:00 | - | -\n"
       "asctime | https://news.example.org/asctime | 2024-05-01T10:15:30+00:00 | - | -\n"
       "day | https://news.example.org/day | 2024-05-01T00:00:00+00:00 | - | -\n"},
      {"Atom 0.3 base64 text is decoded",
       "<feed version=\"0.3\" xmlns=\"http://purl.org/atom/ns#\"><entry>"
       "<title mode=\"base64\">Q2Fmw6kg\nbG9hZGVy</title>"
       "<summary mode=\"base64\" type=\"text/html\">PHA+aGk8L3A+</summary>"
       "<link rel=\"alternate\" href=\"https://old.example.net/1\"/></entry></feed>",
       "", "Café loader | https://old.example.net/1 | - | - | <p>hi</p>\n"},
      {"a text node over 10 MB is read whole",
       rss(item("big", "<description><![CDATA[" + std::string(11 * 1000 * 1000, 'y') +
                           "]]></description>") +
           item("next")),
       "",
       "big | https://news.example.org/big | - | - | <11000000 bytes>\n"
       "next | https://news.example.org/next | - | - | -\n"},
      {"a plain text node over 10 MB keeps its entry and every entry after it",
       rss(item("plain", "<description>" + std::string(20 * 1000 * 1000, 'z') + "</description>") +
           item("next")),
       "",
       "plain | https://news.example.org/plain | - | - | <20000000 bytes>\n"
       "next | https://news.example.org/next | - | - | -\n"},
      {"an entry lost to the parser's size limit is reported",
       rss(item("kept") + "<item><title>lost</title><link href=\"" + huge_attribute +
           "\">x</link></item>" + item("unread")),
       "",
       "kept | https://news.example.org/kept | - | - | -\n"
       "dropped: entry 2 and any after it: a tag, comment or attribute value over "
       "the parser's 10 MB limit\n"},
      {"an entry lost to nesting too deep is reported",
       rss(item("kept") + "<item><title>deep</title>" + deep), "",
       "kept | https://news.example.org/kept | - | - | -\n"
       "dropped: entry 2 and any after it: nesting deeper than 100000 elements\n"},
      {"a single-byte feed labelled UTF-8 reads as windows-1252 (as before)",
       rss("<item><title>caf\xE9 \x93quoted\x94</title><link>https://news.example.org/c</link>"
           "</item>"),
       "", "café “quoted” | https://news.example.org/c | - | - | -\n"},
      {"bare ampersands and HTML entities keep their text (as before)",
       rss("<item><title>AT&T R&D &nbsp;&copy;</title>"
           "<link>https://news.example.org/?a=1&b=2</link></item>"),
       "", "AT&T R&D \u00A0© | https://news.example.org/?a=1&b=2 | - | - | -\n"},
  };
}

// Each case is parsed with an empty second argument and its own feed URL. EXPECT_EQ does not stop
// the loop, so one run reports every mismatching row by name.
TEST(FeedRecovery, ReadsWhatRealFeedsGetWrong) {
  for (const RecoveryCase& c : recovery_cases()) {
    EXPECT_EQ(describe(parse_feed(c.body, "", c.feed_url)), c.expected) << c.name;
  }
}

// A body that ends before its document does keeps the entries it closed
// and says where it was cut; the entry it was cut inside of (its link
// perhaps cut too) is not read. A whole document says nothing.
TEST(FeedRecovery, ABodyCutShortIsMarkedIncompleteWithItsWholeEntries) {
  // Each cut row below slices this two-item body at a marker found with find or rfind.
  const std::string whole = rss(item("one") + item("two"));
  // Cut in the middle of the second entry's title text.
  const std::string atom =
      "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>T</title><entry><title>one</title>"
      "<link href=\"https://news.example.org/one\"/></entry><entry><title>tw";
  // The second entry has a whole title and link but no closing </entry>, so its link is parsed yet
  // the entry is not kept.
  const std::string atom_link =
      "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>T</title><entry><title>one</title>"
      "<link href=\"https://news.example.org/one\"/></entry><entry><title>two</title>"
      "<link href=\"https://news.example.org/tw\"/>";
  // Rows are the body, the first href of each entry read, and the expected incomplete message. For
  // example, find("two</link>") + 2 keeps ".../tw", which cuts the second link short.
  // find("<item><title>two") + 6 stops just after "<item>". The "</channel>" cut leaves both items
  // closed, so both are read and the body is still marked incomplete.
  const struct {
    std::string body;
    std::vector<std::string> links;  // of the entries read, in order
    std::optional<std::string> incomplete;
  } table[] = {
      {whole, {"https://news.example.org/one", "https://news.example.org/two"}, std::nullopt},
      {whole.substr(0, whole.find("<item><title>two")),
       {"https://news.example.org/one"},
       "the document ends before its <rss> is closed"},
      {whole.substr(0, whole.find("</channel>")),
       {"https://news.example.org/one", "https://news.example.org/two"},
       "the document ends before its <rss> is closed"},
      {whole.substr(0, whole.find("two</link>") + 2),
       {"https://news.example.org/one"},
       "the document ends before its <rss> is closed"},
      {whole.substr(0, whole.find("<item><title>two") + 6),
       {"https://news.example.org/one"},
       "the document ends before its <rss> is closed"},
      {whole.substr(0, whole.rfind("</item>")),
       {"https://news.example.org/one"},
       "the document ends before its <rss> is closed"},
      {atom, {"https://news.example.org/one"}, "the document ends before its <feed> is closed"},
      {atom_link,
       {"https://news.example.org/one"},
       "the document ends before its <feed> is closed"},
  };
  for (const auto& c : table) {
    // Only the body is passed, with no feed URL, which is fine because every link here is
    // absolute.
    const ParsedFeed feed = parse_feed(c.body);
    std::vector<std::string> links;
    for (const FeedEntry& entry : feed.entries) {
      // This takes the raw first href rather than choose_entry_link, with "" for an entry that has
      // no links, so an entry without a link still takes a place in the list.
      links.push_back(entry.links.empty() ? std::string() : entry.links.front().href);
    }
    EXPECT_EQ(links, c.links) << c.body;
    EXPECT_EQ(feed.incomplete, c.incomplete) << c.body;
  }
  // Cut JSON is no feed at all.
  EXPECT_THROW(
      parse_feed(R"({"version": "https://jsonfeed.org/version/1.1", "items": [{"id": "1")"),
      FeedParseError);
}

// Damaged copies of the fixtures: cut short, with pieces removed, doubled or
// stray tags and bytes put in. Each parses to a feed or to FeedParseError.
TEST(FeedRecovery, DamagedFeedsParseOrFailCleanly) {
  // Each name is read from the test data under "feeds/".
  const char* fixtures[] = {"rss2.xml",   "atom.xml",     "rdf.xml",   "atom03.xml",
                            "broken.xml", "entities.xml", "no-ids.xml"};
  // Fragments that open or close elements, CDATA sections or comments, entities, a lone non-ASCII
  // byte, an xml:base and a relative link. Each one is inserted whole at a random offset.
  const char* strays[] = {"<item>",     "</item>",
                          "<entry>",    "</entry>",
                          "</title>",   "<b>",
                          "]]>",        "<![CDATA[",
                          "&",          "&#X41;",
                          "<!--",       "\xC3",
                          "</channel>", "<x xml:base=\"../a/\">",
                          "</rss>",     "<link>rel/</link>"};
  // The fixed seed makes the same sequence of damage on a given standard library, so a failing
  // body can be reproduced.
  std::mt19937 random(17);
  for (const char* fixture : fixtures) {
    const std::string original = zelvo::testing::read_test_data(std::string("feeds/") + fixture);
    // There are 200 rounds per fixture, each starting from a fresh copy and applying three
    // changes, which gives 7 × 200 = 1400 damaged bodies.
    for (int round = 0; round < 200; ++round) {
      std::string body = original;
      // Reads body.size() at each call, so positions follow the body as it shrinks or grows. It
      // may return size() itself, which resize, erase and insert all accept.
      const auto at = [&] {
        return std::uniform_int_distribution<std::size_t>(0, body.size())(random);
      };
      for (int change = 0; change < 3; ++change) {
        const std::size_t pos = at();
        switch (random() % 4) {
          case 0:
            // Truncates at pos but never below half the current size: a 1000-byte body with pos
            // 100 becomes 500 bytes, and pos == size leaves it unchanged.
            body.resize(std::max<std::size_t>(pos, body.size() / 2));
            break;
          case 1:
            // Removes up to 39 bytes; erase clamps the count to what remains after pos.
            body.erase(pos, random() % 40);
            break;
          case 2:
            // Copies up to 199 bytes from a second random offset (substr clamps at the end) and
            // inserts them at pos. The source is taken before the insert changes the body.
            body.insert(pos, body.substr(at(), random() % 200));
            break;
          default:
            // std::size counts the 16 strays.
            body.insert(pos, strays[random() % std::size(strays)]);
            break;
        }
      }
      // The only check: parse_feed must return or throw FeedParseError. The result is discarded,
      // and any other exception escapes and fails the test.
      try {
        parse_feed(body, "", "https://feeds.example.org/feed");
      } catch (const FeedParseError&) {
      }
    }
  }
}

}  // namespace
}  // namespace zelvo::ingest
