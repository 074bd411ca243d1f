/*
 * Tests how select_article_text and select_article choose a page's text. On the themed host the
 * text is that site's container, cut at its upper-case TAGS line. Otherwise the generic containers
 * are tried in turn, each needing at least 60 words, and last comes the whole document without
 * script, style, noscript and template. The cases fix the exact joining: paragraphs go on separate
 * lines, inline tags become spaces, and the whole-document text stays untrimmed. select_article
 * also returns code blocks as side text and a reader text split into lines.
 */
#include "ingest/article/article_selection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "article_fixtures.hpp"

namespace zelvo::ingest {
namespace {

using test::article_fixture;

// "prefix1 prefix2 ... prefixN"
std::string words(std::string_view prefix, int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) out += ' ';
    out += prefix;
    out += std::to_string(i);
  }
  return out;
}

// Joins the parts with single newlines and no trailing one. An empty list gives an empty string.
std::string lines(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : "\n") + part;
  return out;
}

// The parse result is dereferenced unchecked, so callers pass only literal links that parse.
Url url(std::string_view text) { return *Url::parse(text); }

// The same page is read under both links. Only the first is on the themed host, so only it gets
// the TAGS cut unless the host setting is passed.
const Url kThemedArticle = url("https://cybersecuritynews.com/loader-campaign/");
const Url kOtherArticle = url("https://news.example.com/loader-campaign/");

const std::string kThemedLines =
    lines({words("intro", 30), "Attack chain", words("step", 10), words("nested", 5),
           words("nested", 5), "Indicators of compromise", words("detail", 20)});

TEST(SelectArticleText, ThemedSiteStopsAtTags) {
  const std::string page = article_fixture("themed_page.html");
  EXPECT_EQ(select_article_text(kThemedArticle, page), kThemedLines);
  // Elsewhere the article container is read whole, TAGS line included.
  EXPECT_EQ(select_article_text(kOtherArticle, page),
            lines({kThemedLines, "TAGS: malware, loader", words("after", 10)}));
  // The host setting can be given.
  EXPECT_EQ(select_article_text(kOtherArticle, page, "news.example.com"), kThemedLines);
}

TEST(SelectArticleText, Containers) {
  struct Case {
    std::string name;
    Url url;
    std::string html;
    std::string expected;
  };
  // Wraps inner HTML in the themed site's container class.
  const auto themed_body = [](const std::string& inner) {
    return "<div class='td-post-content'>" + inner + "</div>";
  };
  // The 59 and 60 word cases show that the first container to reach the count wins over a longer
  // later one. In "only the first element", the first article has one word and the second article
  // is never tried, so the text is the whole body: "short " plus the 80 words.
  const std::vector<Case> cases = {
      {"tags in other letter case do not stop", kThemedArticle,
       themed_body("<p>" + words("a", 30) + "</p><p>Tags: x</p><p>" + words("b", 30) + "</p>"),
       lines({words("a", 30), "Tags: x", words("b", 30)})},
      {"too few themed words go on with the generic containers", kThemedArticle,
       "<article>" +
           themed_body("<p>" + words("a", 5) + "</p><p>TAGS x</p><p>" + words("b", 60) + "</p>") +
           "</article>",
       lines({words("a", 5), "TAGS x", words("b", 60)})},
      {"59 words pass to the next container", kOtherArticle,
       "<article><p>" + words("a", 59) + "</p></article><div class='entry-content'><p>" +
           words("b", 200) + "</p></div>",
       words("b", 200)},
      {"60 words are enough", kOtherArticle,
       "<article><p>" + words("a", 60) + "</p></article><div class='entry-content'><p>" +
           words("b", 200) + "</p></div>",
       words("a", 60)},
      {"only the first element of a selector counts", kOtherArticle,
       "<body><article><p>short</p></article><article><p>" + words("b", 80) +
           "</p></article></body>",
       "short " + words("b", 80)},
      {"whole document without script and style", kOtherArticle,
       "<html><head><title>T</title><style>p{}</style></head><body><div>Short <b>text</b>"
       "</div><script>var a;</script></body></html>",
       "T Short  text"},
      {"whole document without noscript and template", kOtherArticle,
       "<body><p>Read</p><noscript><p>Enable JavaScript</p></noscript>"
       "<template><p>row</p></template><svg><script>s()</script><style>g{}</style></svg>"
       "<p>on</p></body>",
       "Read on"},
      {"whole document without page code is joined as ever, untrimmed", kOtherArticle,
       "<html><head><title>T</title></head><body>\n<div>one <i>two</i></div>\n</body></html>",
       "T \n one  two \n"},
  };
  // Each case carries its name, so a failure says which rule broke.
  for (const auto& c : cases) {
    EXPECT_EQ(select_article_text(c.url, c.html), c.expected) << c.name;
  }
}

// Without a container the whole page is the text, as it always was; its
// code blocks are read beside it with their lines, so a rule whose first
// line the page text glues to the words before it is still found.
TEST(SelectArticle, WholePageGivesItsCodeBlocksAsSideText) {
  const std::string html =
      "<html><body><nav><table><tr><td>Home</td></tr></table></nav>"
      "<p>A quick note.</p><pre><code>rule Quick_Note<br>{<br>  condition:<br>    true<br>}"
      "</code></pre></body></html>";
  // The <br> tags inside the code give the side text its lines, while the page text turns them
  // into spaces.
  const SelectedArticle selected = select_article(kOtherArticle, html);
  // "{   condition:" holds three spaces: one for the <br> and the two indent spaces of the source.
  EXPECT_EQ(selected.text, "Home A quick note. rule Quick_Note {   condition:     true }");
  EXPECT_EQ(selected.side_text, "rule Quick_Note\n{\n  condition:\n    true\n}");
  // The finders read the page beside its code in lines.
  EXPECT_EQ(selected.reader_text, "Home\nA quick note.");
}

}  // namespace
}  // namespace zelvo::ingest
