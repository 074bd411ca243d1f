// Hostile pages: very large, unclosed, deeply nested or broken input must end
// with a result, never with a crash or a hang.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/url/url.hpp"
#include "ingest/article/article_selection.hpp"
#include "ingest/article/main_text.hpp"
#include "ingest/article/page_metadata.hpp"
#include "ingest/article/script_noise.hpp"
#include "summarize/key_section.hpp"
#include "support/hostile_pages.hpp"

namespace zelvo::ingest {
namespace {

using test::hostile_pages;

// Only bounds are checked: the main text is at most twice the input size, and a key section is at
// most 1200 bytes. The (void) calls only need to return.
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
    // A themed host and a generic one, so both selection paths see every hostile page.
    for (const auto* address : {"https://cybersecuritynews.com/a/", "https://example.com/a/"}) {
      (void)select_article_text(*Url::parse(address), page.html);
    }
  }
}

TEST(HostileArticlePages, LargeOrdinaryPageKeepsItsText) {
  const auto pages = hostile_pages();
  const std::string text = extract_main_text(pages[0].html);
  EXPECT_TRUE(text.starts_with("The actor moved laterally"));
  // Each prose copy gives 81 bytes and copies are joined by two-byte separators. N copies give 81N
  // + 2(N − 1); three copies would give 247.
  EXPECT_EQ(text.size(), test::kHostileProseCopies * 81 + (test::kHostileProseCopies - 1) * 2);
}

}  // namespace
}  // namespace zelvo::ingest
