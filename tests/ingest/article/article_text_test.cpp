// The text stored for a feed entry: the 60-word rule, the themed site's
// second pass and the vendor step's reach.

#include "ingest/article/article_text.hpp"

#include <gtest/gtest.h>

#include "common/text/text.hpp"
#include "ingest/fetch/ingest_settings.hpp"

namespace zelvo::ingest {
namespace {

// `count` distinct words ("w0 w1 ...").
std::string words(int first, int count) {
  std::string out;
  for (int i = first; i < first + count; ++i) out += (out.empty() ? "w" : " w") + std::to_string(i);
  return out;
}

std::string page(int first_words, int second_words) {
  return "<html><body><article><p>" + words(0, first_words) + "</p><p>" + words(100, second_words) +
         "</p></article></body></html>";
}

class ArticleTextTest : public ::testing::Test {
 protected:
  ArticleText build_both(const std::string& link, const std::string& html,
                         bool second_pass = false) {
    const auto url = Url::parse(link);
    return build_article_text({.client = client_,
                               .link = url ? &*url : nullptr,
                               .page_html = html,
                               .selector_second_pass = second_pass});
  }

  std::string build(const std::string& link, const std::string& html, bool second_pass = false) {
    return build_both(link, html, second_pass).text;
  }

  http::Client client_{{.user_agent = "zelvo-test", .timeout = std::chrono::seconds(2)}};
};

TEST_F(ArticleTextTest, SixtyWordsKeepTheSelectedTextFewerGiveThePageMainText) {
  const std::string sixty = build("https://blog.example/a", page(30, 30));
  EXPECT_EQ(sixty, words(0, 30) + "\n" + words(100, 30));
  const std::string fifty_nine = build("https://blog.example/a", page(30, 29));
  EXPECT_EQ(text::word_count(fifty_nine), 59u);
  EXPECT_NE(fifty_nine.find(words(0, 30) + "\n\n" + words(100, 29)), std::string::npos)
      << fifty_nine;
}

// Code blocks, table cells and quotations of the chosen container are read
// beside the stored lines, in document order; nothing outside it is.
TEST_F(ArticleTextTest, SideTextComesFromTheChosenContainerOnly) {
  const std::string html =
      "<html><body><nav><table><tr><td>nav 203.0.113.9</td></tr></table></nav>"
      "<article><p>" +
      words(0, 60) +
      "</p>"
      "<pre><code>rule A\n{\n  condition:\n    true\n}\n</code></pre>"
      "<table><tr><th>type</th><td><p>198.51.100.7</p><p>evil.example</p></td></tr></table>"
      "<blockquote>quoted <code>x</code></blockquote><p>inline <code>y</code> code</p>"
      "<script>var s = '<pre>page code</pre>';</script></article>"
      "<footer><pre>footer code</pre></footer></body></html>";
  const ArticleText long_page = build_both("https://blog.example/a", html);
  // The stored lines are those of the container's paragraphs, as they always
  // were (a paragraph inside a table cell among them).
  EXPECT_EQ(long_page.text, words(0, 60) + "\n198.51.100.7\nevil.example\ninline  y  code");
  EXPECT_EQ(long_page.side_text,
            "rule A\n{\n  condition:\n    true\n}\n\n\ntype\n\n198.51.100.7\nevil.example"
            "\n\nquoted \nx\n\ny");
  EXPECT_EQ(long_page.searched(), long_page.text + "\n\n" + long_page.side_text);

  // A short page falls back to the main text of its article element, whose
  // side text comes from the same element.
  const ArticleText short_page =
      build_both("https://blog.example/a",
                 "<html><body><article><p>" + words(0, 10) +
                     "</p><table><tr><td>198.51.100.7</td></tr></table></article>"
                     "<footer><table><tr><td>203.0.113.9</td></tr></table></footer></body></html>");
  EXPECT_EQ(short_page.side_text, "198.51.100.7");
}

TEST_F(ArticleTextTest, LinkThatDoesNotParseUsesThePageMainText) {
  const std::string text = build("not a link", page(30, 30));
  EXPECT_NE(text.find(words(0, 30) + "\n\n" + words(100, 30)), std::string::npos) << text;
}

TEST_F(ArticleTextTest, EmptyPageGivesEmptyText) {
  EXPECT_EQ(build("https://blog.example/a", ""), "");
  // A vendor page outside the research blog is left alone and nothing is fetched.
  EXPECT_EQ(build("https://www." + ingest_hosts().vendor_domain + "/blog/x", ""), "");
}

TEST_F(ArticleTextTest, ThemedSiteGetsItsSelectedTextBackOnTheSecondPass) {
  const std::string link = "https://" + ingest_hosts().themed_news_host + "/story";
  const std::string html =
      "<html><body><div class=\"td-post-content\"><p>" + words(0, 12) + "</p></div></body></html>";
  const std::string first = build(link, html);
  const std::string second = build(link, html, true);
  EXPECT_EQ(second, words(0, 12));
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace zelvo::ingest
