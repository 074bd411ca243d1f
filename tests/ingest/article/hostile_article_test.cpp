// Hostile pages: very large, unclosed, deeply nested or broken input must end
// with a result, never with a crash or a hang.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "article_fixtures.hpp"
#include "common/url/url.hpp"
#include "ingest/article/article_selection.hpp"
#include "ingest/article/main_text.hpp"
#include "ingest/article/page_metadata.hpp"
#include "ingest/article/script_noise.hpp"
#include "summarize/key_section.hpp"

namespace zelvo::ingest {
namespace {

using test::repeated;

struct HostilePage {
  std::string name;
  std::string html;
};

std::vector<HostilePage> hostile_pages() {
  const std::string prose =
      "<p>The actor moved laterally with stolen credentials and dumped the domain database.</p>\n";
  return {
      {"four megabytes of paragraphs", "<html><body>" + repeated(prose, 48'000) + "</body></html>"},
      {"unclosed paragraphs", repeated("<p>open paragraph ", 100'000)},
      {"unclosed scripts", repeated("<script>var a = 1;", 100'000)},
      {"unclosed comments and headings",
       repeated("<!-- <h2>Executive Summary <h3 <meta property='og:title' content='x", 30'000)},
      {"nested divs", repeated("<div>", 200'000) + "Executive Summary" + repeated("</div>", 3)},
      {"section mode over a huge section",
       "<h2>Executive Summary</h2>" + repeated("<div>line of text\n", 100'000)},
      {"invalid UTF-8", repeated(std::string("<p>\xff\xfe broken \xc3 bytes</p>"), 50'000)},
      {"one huge tag", "<p " + std::string(3'000'000, 'a')},
      // Every heading start would rescan the tags after it.
      {"heading tags", repeated("<h2>", 300'000) + "Executive Summary"},
      {"headings with the words", repeated(repeated("<h3>", 500) + "Executive Summary<b>", 1'000)},
      // Every meta start would rescan the rest of the page for its ">".
      {"unclosed meta tags",
       repeated("<meta property='og:title' name='author' property=\"article:published_time\" ",
                40'000)},
  };
}

TEST(HostileArticlePages, EveryExtractorFinishes) {
  for (const auto& page : hostile_pages()) {
    SCOPED_TRACE(page.name);
    const std::string main_text = extract_main_text(page.html);
    EXPECT_LE(main_text.size(), page.html.size() * 2);
    const auto section = extract_key_section(page.html);
    if (section) {
      EXPECT_LE(section->size(), 1200u);
    }
    const auto metadata = extract_page_metadata(page.html);
    (void)metadata;
    (void)looks_like_script_noise(page.html);
    for (const auto* address : {"https://cybersecuritynews.com/a/", "https://example.com/a/"}) {
      (void)select_article_text(*Url::parse(address), page.html);
    }
  }
}

TEST(HostileArticlePages, LargeOrdinaryPageKeepsItsText) {
  const auto& pages = hostile_pages();
  const std::string text = extract_main_text(pages[0].html);
  EXPECT_TRUE(text.starts_with("The actor moved laterally"));
  EXPECT_EQ(text.size(), 48'000 * 81 + 47'999 * 2);
}

}  // namespace
}  // namespace zelvo::ingest
