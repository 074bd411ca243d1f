/*
 * Tests extract_article against a local HTTP server standing in for the vendor research host. On
 * that host, an Executive Summary section in the page given replaces the text and nothing is
 * fetched. A usable text is otherwise replaced only by a section of the AMP page at /post/amp/.
 * Weak text, empty or script noise, gives way to the AMP page's main text, or without one to the
 * page's own. Links on other hosts keep their text and make no request.
 */
#include "ingest/article/vendor_article.hpp"

#include <gtest/gtest.h>

#include <string>

#include "article_fixtures.hpp"
#include "ingest/article/main_text.hpp"
#include "support/http_server.hpp"

namespace zelvo::ingest {
namespace {

using test::article_fixture;

// Names under "localhost" resolve to the local server.
constexpr std::string_view kResearchHost = "unit42.localhost";

const std::string kResearchSection =
    "We observed a loader campaign aimed at banks in three countries. The actor sends invoices "
    "that carry a malicious script, which fetches the loader from cloud storage. Palo Alto "
    "Networks customers are better protected.";
const std::string kUsableText = "A usable article text that the feed task already extracted.";
const std::string kScriptNoise = "var a=1,b=2,c=3;var d=[1,2,3,4,5,6,7,8,9];";

class ExtractArticleTest : public ::testing::Test {
 protected:
  // Builds /post/ on the given host at the server's port. The parse result is dereferenced
  // unchecked.
  Url article_url(std::string_view host = kResearchHost) const {
    return *Url::parse("http://" + std::string(host) + ":" + std::to_string(server.port()) +
                       "/post/");
  }
  // Passes kResearchHost as the research host setting, so names under localhost count as the
  // vendor's research site.
  std::string extract(std::string text, std::string_view page_html) {
    return extract_article(std::move(text), client, article_url(), page_html, kResearchHost);
  }
  void serve_amp(std::string body) { server.answer("/post/amp/", {.body = std::move(body)}); }

  test::HttpServer server;
  http::Client client{{.user_agent = "zelvo-test", .timeout = std::chrono::seconds(10)}};
  const std::string research_page = article_fixture("research_page.html");
  const std::string amp_page = article_fixture("amp_page.html");
  const std::string plain_page = "<html><body><p>" + kUsableText + "</p></body></html>";
};

TEST_F(ExtractArticleTest, OtherHostsKeepTheirText) {
  const auto url = article_url("www.localhost");
  EXPECT_EQ(extract_article(kUsableText, client, url, research_page, kResearchHost), kUsableText);
  EXPECT_EQ(extract_article("", client, url, research_page, kResearchHost), "");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ExtractArticleTest, PageSectionReplacesUsableTextWithoutAmpFetch) {
  EXPECT_EQ(extract(kUsableText, research_page), kResearchSection);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ExtractArticleTest, UsableTextTakesOnlyAnAmpSection) {
  serve_amp(amp_page);
  // The AMP fixture has no section, so the usable text stays, yet one request was made for it.
  EXPECT_EQ(extract(kUsableText, plain_page), kUsableText);
  EXPECT_EQ(server.requests().size(), 1u);

  serve_amp("<html amp><h2>Executive Summary</h2><p>Section of the AMP page.</p></html>");
  EXPECT_EQ(extract(kUsableText, plain_page), "Section of the AMP page.");
}

TEST_F(ExtractArticleTest, WeakTextPrefersTheAmpPage) {
  serve_amp(amp_page);
  EXPECT_EQ(extract("", research_page), extract_main_text(amp_page));
  // Script noise counts as weak just as empty text does.
  EXPECT_EQ(extract(kScriptNoise, research_page), extract_main_text(amp_page));
}

TEST_F(ExtractArticleTest, WeakTextWithoutAmpPageFallsBackToThePage) {
  EXPECT_EQ(extract(kScriptNoise, research_page), kResearchSection);
  // Fixes how many requests this one call makes when no AMP page is served.
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(extract("", amp_page), extract_main_text(amp_page));
  // When neither page yields anything better, the text given comes back unchanged, blank or noisy.
  EXPECT_EQ(extract(" \n", "<html><body>tiny</body></html>"), " \n");
  EXPECT_EQ(extract(kScriptNoise, ""), kScriptNoise);
}

}  // namespace
}  // namespace zelvo::ingest
