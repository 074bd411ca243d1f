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
  std::string build(const std::string& link, const std::string& html, bool second_pass = false) {
    const auto url = Url::parse(link);
    return build_article_text({.client = client_,
                               .link = url ? &*url : nullptr,
                               .page_html = html,
                               .selector_second_pass = second_pass});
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
