/*
 * Checks parse_feed on RSS 2.0, RDF, Atom 1.0 and 0.3, and JSON Feed fixtures. It also covers
 * encodings, entities, missing ids, broken XML, non-feeds and deep nesting, plus the helpers
 * clean_feed_xml, decode_feed_text and parse_feed_date. Most entry checks go through describe,
 * which renders every field on its own line. One string comparison then pins all fields, and a
 * mismatch shows which one differs.
 */
#include "ingest/feeds/feed_parser.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "ingest/feeds/feed_dates.hpp"
#include "ingest/feeds/feed_text.hpp"
#include "support/test_data.hpp"

namespace zelvo::ingest {
namespace {

using zelvo::testing::read_test_data;

// A dash marks nullopt, which keeps an absent title apart from an empty one.
std::string optional_text(const std::optional<std::string>& text) { return text.value_or("-"); }

std::string optional_time(const std::optional<UtcTime>& time) {
  return time ? format_rfc3339(*time) : "-";
}

// Every field of an entry, one per line, for field-by-field comparison.
std::string describe(const FeedEntry& entry) {
  std::string out = "id: " + entry.id + "\ntitle: " + optional_text(entry.title) + "\n";
  for (const auto& author : entry.authors) out += "author: " + author.name + "\n";
  for (const auto& link : entry.links) {
    // rel is printed only when present, so a link without rel is a bare href line.
    out += "link: " + link.href + (link.rel ? " rel=" + *link.rel : "") + "\n";
  }
  out += "published: " + optional_time(entry.published) + "\n";
  out += "updated: " + optional_time(entry.updated) + "\n";
  out += "summary: " + optional_text(entry.summary) + "\n";
  out += "content: " + optional_text(entry.content) + "\n";
  return out;
}

// hint carries a charset from outside the body, the way a server's Content-Type would.
ParsedFeed parse_fixture(const std::string& name, std::string_view hint = {}) {
  return parse_feed(read_test_data("feeds/" + name), hint);
}

// Only FeedParseError is caught, so any other exception escapes and fails the test. A body that
// parses gives (parsed).
std::string parse_error(std::string_view body) {
  try {
    parse_feed(body);
  } catch (const FeedParseError& error) {
    return error.what();
  }
  return "(parsed)";
}

TEST(FeedParser, ReadsRss2) {
  const ParsedFeed feed = parse_fixture("rss2.xml");
  EXPECT_EQ(feed.title, "Example Security Blog");
  ASSERT_EQ(feed.entries.size(), 2u);
  // The first entry's single link prints bare, while the second keeps its amphtml rel. No updated
  // time comes out for either entry.
  EXPECT_EQ(describe(feed.entries[0]),
            "id: post-1042\n"
            "title: New loader targets banks\n"
            "author: Jane Analyst\n"
            "link: https://blog.example.org/2024/05/new-loader/\n"
            "published: 2024-05-01T08:15:30+00:00\n"
            "updated: -\n"
            "summary: <p>The loader drops <b>payloads</b> from 203.0.113.7.</p>\n"
            "content: <p>Full text: C2 at hxxp://bad.example[.]com</p>\n");
  // An unreadable pubDate falls back to dc:date.
  EXPECT_EQ(describe(feed.entries[1]),
            "id: https://blog.example.org/?p=1043\n"
            "title: Patch Tuesday roundup\n"
            "author: editor@example.org (The Editor)\n"
            "link: https://blog.example.org/2024/05/patch-tuesday/\n"
            "link: https://amp.example.org/patch-tuesday/ rel=amphtml\n"
            "published: 2024-05-02T08:00:00+00:00\n"
            "updated: -\n"
            "summary: Plain <b>escaped</b> summary\n"
            "content: -\n");
}

TEST(FeedParser, ReadsRdf) {
  const ParsedFeed feed = parse_fixture("rdf.xml");
  EXPECT_EQ(feed.title, "Example JP News");
  ASSERT_EQ(feed.entries.size(), 2u);
  EXPECT_EQ(describe(feed.entries[0]),
            "id: https://news.example.jp/a/1\n"
            "title: 脆弱性情報 CVE-2024-1234\n"
            "author: 山田\n"
            "link: https://news.example.jp/a/1\n"
            "published: 2024-05-01T00:00:00+00:00\n"
            "updated: -\n"
            "summary: 概要です\n"
            "content: -\n");
  EXPECT_EQ(optional_time(feed.entries[1].published), "2024-05-02T00:00:00+00:00");
}

TEST(FeedParser, ReadsAtomWithSeveralLinksAndRels) {
  const ParsedFeed feed = parse_fixture("atom.xml");
  EXPECT_EQ(feed.title, "Vendor Threat Research");
  ASSERT_EQ(feed.entries.size(), 2u);
  // Links keep the feed's order and each rel as written; a link without rel prints bare.
  // Fractional seconds survive as .250.
  EXPECT_EQ(describe(feed.entries[0]),
            "id: tag:research.example.com,2024:77\n"
            "title: Campaign &lt;Storm&gt; analysis\n"
            "author: Ann Author\n"
            "author: Bob Second\n"
            "link: https://research.example.com/api/entries/77 rel=self\n"
            "link: https://research.example.com/storm/ rel=alternate\n"
            "link: https://research.example.com/storm/print\n"
            "link: https://research.example.com/storm/iocs.csv rel=enclosure\n"
            "published: 2024-05-03T10:00:00.250+00:00\n"
            "updated: 2024-05-03T15:30:00+00:00\n"
            "summary: Short summary\n"
            "content: <p>Storm uses <a href=\"https://research.example.com/x\">this</a>.</p>\n");
  // Without authors of its own an entry takes the feed's.
  EXPECT_EQ(describe(feed.entries[1]),
            "id: tag:research.example.com,2024:78\n"
            "title: Inherits the feed author\n"
            "author: Research Team\n"
            "link: https://research.example.com/second/\n"
            "published: -\n"
            "updated: 2024-05-04T00:00:00+00:00\n"
            "summary: -\n"
            "content: <p>Escaped HTML body</p>\n");
}

TEST(FeedParser, ReadsAtom03) {
  const ParsedFeed feed = parse_fixture("atom03.xml");
  EXPECT_EQ(feed.title, "Old Atom Blog");
  ASSERT_EQ(feed.entries.size(), 1u);
  EXPECT_EQ(describe(feed.entries[0]),
            "id: tag:old.example.net,2005:1\n"
            "title: Legacy post\n"
            "author: Old Timer\n"
            "link: https://old.example.net/legacy rel=alternate\n"
            "published: 2005-07-31T12:29:29+00:00\n"
            "updated: 2005-08-01T08:00:00+00:00\n"
            "summary: -\n"
            "content: <p>Legacy</p>\n");
}

TEST(FeedParser, ReadsJsonFeed) {
  const ParsedFeed feed = parse_fixture("jsonfeed.json");
  EXPECT_EQ(feed.title, "JSON Intel");
  ASSERT_EQ(feed.entries.size(), 2u);
  EXPECT_EQ(describe(feed.entries[0]),
            "id: 2\n"
            "title: Ransomware group returns\n"
            "author: Writer One\n"
            "link: https://json.example.org/posts/2\n"
            "link: https://elsewhere.example.net/report rel=related\n"
            "published: 2024-05-01T12:00:00+00:00\n"
            "updated: 2024-05-02T12:00:00.500+00:00\n"
            "summary: A short summary\n"
            "content: <p>Seen at 198.51.100.4</p>\n");
  // An item without url gets no link line and no title, yet its text content still comes through.
  EXPECT_EQ(describe(feed.entries[1]),
            "id: 1\n"
            "title: -\n"
            "author: Feed Owner\n"
            "published: -\n"
            "updated: -\n"
            "summary: -\n"
            "content: Text only, no title, no url\n");

  // A version 1 feed with a feed-level author object and no title: the item inherits Solo, and the
  // feed title stays unset.
  const ParsedFeed v1 = parse_feed(R"({"version": "https://jsonfeed.org/version/1",
      "author": {"name": "Solo"}, "items": [{"id": "a", "url": "https://v1.example/a"}]})");
  ASSERT_EQ(v1.entries.size(), 1u);
  EXPECT_FALSE(v1.title);
  ASSERT_EQ(v1.entries[0].authors.size(), 1u);
  EXPECT_EQ(v1.entries[0].authors[0].name, "Solo");
}

TEST(FeedParser, DecodesDeclaredAndMislabelledEncodings) {
  const ParsedFeed declared = parse_fixture("windows-1252.xml");
  EXPECT_EQ(declared.title, "Café “Intel”");
  ASSERT_EQ(declared.entries.size(), 1u);
  EXPECT_EQ(declared.entries[0].title, "Price €100 – naïve");

  // The declaration is rewritten to UTF-8 (12 bytes replaced) while the bytes stay windows-1252,
  // yet the title comes out as with the right declaration.
  std::string mislabelled = read_test_data("feeds/windows-1252.xml");
  mislabelled.replace(mislabelled.find("windows-1252"), 12, "UTF-8");
  EXPECT_EQ(parse_feed(mislabelled).title, "Café “Intel”");

  // UTF-8 with one stray byte keeps its characters; the byte becomes U+FFFD.
  EXPECT_EQ(parse_feed("<rss><channel><title>caf\xC3\xA9 \xFF</title></channel></rss>").title,
            "café \xEF\xBF\xBD");
  // Without a declaration the server's charset decides.
  EXPECT_EQ(parse_feed("<rss><channel><title>caf\xE9</title></channel></rss>", "ISO-8859-1").title,
            "café");
  // A byte-order mark followed by <rss/> in UTF-16 little-endian, 12 bytes, must parse as an empty
  // feed rather than fail.
  const std::string utf16 = std::string("\xFF\xFE", 2) + std::string("<\0r\0s\0s\0/\0>\0", 12);
  EXPECT_TRUE(parse_feed(utf16).entries.empty());
}

TEST(FeedParser, KeepsTextAroundEntitiesAndBareAmpersands) {
  const ParsedFeed feed = parse_fixture("entities.xml");
  // Named entities outside markup sections become characters, an unknown &bogus; stays as text,
  // the query string's & comes back whole, and CDATA keeps &nbsp; literally.
  EXPECT_EQ(feed.title, "News\u00A0Wire © 2024");
  ASSERT_EQ(feed.entries.size(), 1u);
  EXPECT_EQ(feed.entries[0].title, "AT&T and R&D: café – “quoted” &bogus; & <tag> \xEF\xBF\xBD");
  ASSERT_EQ(feed.entries[0].links.size(), 1u);
  EXPECT_EQ(feed.entries[0].links[0].href, "https://wire.example.org/story?id=1&source=rss");
  EXPECT_EQ(feed.entries[0].summary, "Kept &nbsp; as written in CDATA");
}

TEST(FeedParser, GivesEntriesWithoutIdsStableDistinctIds) {
  const ParsedFeed first = parse_fixture("no-ids.xml");
  const ParsedFeed again = parse_fixture("no-ids.xml");
  ASSERT_EQ(first.entries.size(), 4u);
  std::set<std::string> ids;
  for (std::size_t i = 0; i < first.entries.size(); ++i) {
    // Synthesized ids are 16 lowercase hex digits. They are the same on every parse of the same
    // body and distinct across the four entries.
    EXPECT_THAT(first.entries[i].id, ::testing::MatchesRegex("[0-9a-f]{16}"));
    EXPECT_EQ(first.entries[i].id, again.entries[i].id);
    ids.insert(first.entries[i].id);
  }
  EXPECT_EQ(ids.size(), 4u);
  // The id follows the link, not the title.
  const ParsedFeed retitled = parse_feed(
      "<rss><channel><item><title>Renamed</title><link>https://noid.example.org/1</link></item>"
      "</channel></rss>");
  EXPECT_EQ(retitled.entries[0].id, first.entries[0].id);
}

TEST(FeedParser, RecoversEntriesFromBrokenXml) {
  const ParsedFeed feed = parse_fixture("broken.xml");
  EXPECT_EQ(feed.title, "Broken feed");
  // The parser nests the entries after an unclosed one inside it; all count.
  ASSERT_EQ(feed.entries.size(), 3u);
  EXPECT_EQ(feed.entries[0].title, "One");
  EXPECT_EQ(feed.entries[0].summary, "unclosed <b>bold</b>");
  EXPECT_EQ(feed.entries[1].title, "Two");
  EXPECT_EQ(feed.entries[2].title, "Three");
  for (const auto& entry : feed.entries) EXPECT_EQ(entry.links.size(), 1u);
  // Junk printed by the server before the document does not hide the feed.
  EXPECT_EQ(parse_feed("Warning: x\n<rss><channel><title>T</title></channel></rss>").title, "T");
}

TEST(FeedParser, RejectsBodiesThatAreNotFeeds) {
  EXPECT_EQ(parse_error(read_test_data("feeds/page.html")),
            "not a feed: the document element is <html>");
  // Whitespace alone counts as empty, and a plain text body is neither XML nor JSON.
  EXPECT_EQ(parse_error(""), "not a feed: the body is empty");
  EXPECT_EQ(parse_error(" \r\n\t"), "not a feed: the body is empty");
  EXPECT_EQ(parse_error("just some text"), "not a feed: the body is not XML or JSON");
  EXPECT_EQ(parse_error("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"),
            "not a feed: the document element is <svg>");
  // A bare RDF element with no namespace is refused by name, like svg and html.
  EXPECT_EQ(parse_error("<RDF/>"), "not a feed: the document element is <RDF>");
  // JSON needs a JSON Feed version to count; an items array alone does not.
  EXPECT_EQ(parse_error("{\"items\": []}"), "not a feed: JSON without a JSON Feed version");
  // Where the JSON breaks is part of the reason.
  EXPECT_EQ(parse_error("{\"version\": "),
            "not a feed: the body is not valid JSON (parse error at line 1, column 13: syntax "
            "error while parsing value - unexpected end of input; expected '[', '{', or a "
            "literal)");
  // A number past a double's range is refused the same way.
  EXPECT_EQ(parse_error("{\"version\": 1e999}"),
            "not a feed: the body is not valid JSON (number overflow parsing '1e999')");
}

TEST(FeedParser, ExpandsNoEntitiesOfTheDocument) {
  // A billion-laughs DTD and an external entity: the DOCTYPE is dropped and
  // the references stay as text.
  const std::string body =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [\n"
      "<!ENTITY lol \"lol\">\n<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
      "<!ENTITY xxe SYSTEM \"file:///etc/passwd\">\n]>\n"
      "<rss><channel><title>&lol3; &xxe;</title></channel></rss>";
  // The title keeps both references literally, so neither the internal nor the SYSTEM entity was
  // read.
  EXPECT_EQ(parse_feed(body).title, "&lol3; &xxe;");
}

TEST(FeedParser, SurvivesDeepNesting) {
  std::string body = "<rss><channel><item><title>kept</title></item>";
  for (int i = 0; i < 200000; ++i) body += "<a>";
  const ParsedFeed feed = parse_feed(body);
  ASSERT_EQ(feed.entries.size(), 1u);
  EXPECT_EQ(feed.entries[0].title, "kept");
  // The limit is hit after entry 1 has closed, so the report names what follows it. In the feed
  // task test the limit is hit inside entry 2 and names that entry.
  EXPECT_EQ(feed.dropped, std::vector<std::string>{
                              "any entries after entry 1: nesting deeper than 100000 elements"});

  // 200000 nested arrays under an unknown key x of a JSON Feed: parsing returns no entries instead
  // of failing.
  std::string json = R"({"version":"https://jsonfeed.org/version/1.1","items":[],"x":)";
  json += std::string(200000, '[') + std::string(200000, ']') + "}";
  EXPECT_TRUE(parse_feed(json).entries.empty());
}

TEST(FeedText, RepairsReferencesOutsideMarkupSections) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // Bare ampersands are escaped. Named HTML entities become characters, while the five XML ones
  // stay. Numeric references stay when valid and become U+FFFD for a surrogate or a code past the
  // Unicode range. Empty or unterminated references are escaped. Attributes are repaired too, and
  // CDATA, comments and processing instructions are left alone. The XML declaration and the
  // DOCTYPE are removed, even when an entity value holds ]>.
  const Case cases[] = {
      {"<t>AT&T</t>", "<t>AT&amp;T</t>"},
      {"<t>a & b && c</t>", "<t>a &amp; b &amp;&amp; c</t>"},
      {"<t>&nbsp;&eacute;&hellip;</t>", "<t>\u00A0é…</t>"},
      {"<t>&amp;&lt;&gt;&quot;&apos;</t>", "<t>&amp;&lt;&gt;&quot;&apos;</t>"},
      {"<t>&#65;&#x42;&#xd800;&#1114112;&#;&#x;</t>",
       "<t>&#65;&#x42;\uFFFD\uFFFD&amp;#;&amp;#x;</t>"},
      {"<t>&unknown; &copy &#65</t>", "<t>&amp;unknown; &amp;copy &amp;#65</t>"},
      {"<a href=\"?a=1&b=2\"/>", "<a href=\"?a=1&amp;b=2\"/>"},
      {"<![CDATA[&nbsp; AT&T]]>", "<![CDATA[&nbsp; AT&T]]>"},
      {"<!-- AT&T --><?pi a&b?>", "<!-- AT&T --><?pi a&b?>"},
      {"<?xml version=\"1.0\" encoding=\"latin1\"?><r/>", "<r/>"},
      {"<!DOCTYPE r [ <!ENTITY e \"]>\"> ]><r/>", "<r/>"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_feed_xml(c.input), c.expected) << c.input;
  // Control bytes other than tab are removed, and so is the trailing three-byte sequence, leaving
  // a, b, tab, c.
  EXPECT_EQ(decode_feed_text("a\x01\x0B"
                             "b\tc\xEF\xBF\xBE",
                             ""),
            "ab\tc");
}

TEST(FeedDates, ReadsTheFormsFeedsCarry) {
  struct Case {
    const char* input;
    const char* expected;  // "-" for no date
  };
  // RFC 822 offsets convert to UTC (+0200 takes two hours off), and extra blanks and a newline are
  // tolerated. No zone, or a zone name such as CEST, is read as UTC, and a trailing comment in
  // brackets is ignored. ISO forms may lack the time or seconds or use a space for T. They may
  // carry a bare or empty fraction (.5 becomes .500, .Z gives whole seconds) and a two-digit
  // hour-only offset. A one-digit +2, 30 February and words give no date.
  const Case cases[] = {
      {"2024-05-01T10:15:30Z", "2024-05-01T10:15:30+00:00"},
      {"Wed, 01 May 2024 10:15:30 +0200", "2024-05-01T08:15:30+00:00"},
      {"  Wed,  01 May 2024\n10:15:30 GMT ", "2024-05-01T10:15:30+00:00"},
      {"Wed, 01 May 2024 10:15:30", "2024-05-01T10:15:30+00:00"},
      {"Wed, 01 May 2024 10:15:30 CEST", "2024-05-01T10:15:30+00:00"},
      {"Wed, 01 May 2024 10:15:30 +0000 (Coordinated Universal Time)", "2024-05-01T10:15:30+00:00"},
      {"2024-05-01", "2024-05-01T00:00:00+00:00"},
      {"2024-05-01T10:15", "2024-05-01T10:15:00+00:00"},
      {"2024-05-01T10:15:30", "2024-05-01T10:15:30+00:00"},
      {"2024-05-01 10:15:30", "2024-05-01T10:15:30+00:00"},
      {"2024-05-01T10:15:30.5+0200", "2024-05-01T08:15:30.500+00:00"},
      {"2024-05-01T10:15:30+02", "2024-05-01T08:15:30+00:00"},
      {"2024-05-01T10:15:30 UTC", "2024-05-01T10:15:30+00:00"},
      {"2024-05-01T10:15:30.Z", "2024-05-01T10:15:30+00:00"},
      {"2024-02-30", "-"},
      {"2024-05-01T10:15:30+2", "-"},
      {"yesterday", "-"},
      {"", "-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(optional_time(parse_feed_date(c.input)), c.expected) << c.input;
  }
}

}  // namespace
}  // namespace zelvo::ingest
