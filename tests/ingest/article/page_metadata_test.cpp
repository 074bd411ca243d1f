/*
 * Tests extract_page_metadata on small snippets. The title comes from og:title when that tag
 * exists, even if blank, else from a bare lowercase title element, trimmed. The author comes from
 * a name="author" meta tag. The published time comes from article:published_time, else from a
 * datePublished value in the page. Matching is literal: property must come before content, and a
 * quote of either kind ends a value. A meta time that does not parse blocks the datePublished one.
 */
#include "ingest/article/page_metadata.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "article_fixtures.hpp"

namespace zelvo::ingest {
namespace {

using std::nullopt;

// An unset optional means the field must be absent. offset_minutes is checked only when a time was
// found.
struct Case {
  std::string name;
  std::string html;
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> published_utc;  // RFC 3339 text of the instant
  int offset_minutes = 0;
};

// Formats only the UTC instant, so the source offset is compared separately.
std::optional<std::string> utc_text(const std::optional<OffsetTime>& time) {
  if (!time) return nullopt;
  return format_rfc3339(time->utc);
}

// Offsets are removed to get UTC: 10:00 at +0200 is 08:00 with offset 120, and 10:00 at -0500 is
// 15:00 with offset -300. A date without a time gives nothing.
TEST(ExtractPageMetadata, Cases) {
  const std::vector<Case> cases = {
      {"nothing", "<html><body>text</body></html>", nullopt, nullopt, nullopt},
      {"open graph title beats the title element",
       "<title>Plain</title><meta property=\"og:title\" content=\" Graph Title \">", "Graph Title",
       nullopt, nullopt},
      {"title element, trimmed", "<title>\n  Plain Title\n</title>", "Plain Title", nullopt,
       nullopt},
      {"blank open graph title still decides",
       "<meta property='og:title' content='   '><title>Plain</title>", "", nullopt, nullopt},
      {"content before property is not recognised",
       "<meta content=\"Graph\" property=\"og:title\"><title>Plain</title>", "Plain", nullopt,
       nullopt},
      {"an apostrophe ends the value", "<meta property=\"og:title\" content=\"It's here\">", "It",
       nullopt, nullopt},
      {"title with attributes or in capitals is not recognised",
       "<title lang=\"en\">A</title><TITLE>B</TITLE>", nullopt, nullopt, nullopt},
      {"attributes over several lines",
       "<meta\n  property=\"og:title\"\n  content=\"Multi Line\"\n>\n<meta\nname=\"author\"\n"
       "content=\"Jane Doe\">",
       "Multi Line", "Jane Doe", nullopt},
      {"RFC 3339 time",
       "<meta property=\"article:published_time\" content=\"2024-05-01T10:00:00Z\">", nullopt,
       nullopt, "2024-05-01T10:00:00+00:00", 0},
      {"strftime time keeps its offset",
       "<meta property=\"article:published_time\" content=\"2024-05-01 10:00:00 +0200\">", nullopt,
       nullopt, "2024-05-01T08:00:00+00:00", 120},
      {"RFC 2822 structured-data time",
       R"(<script type="application/ld+json">{"datePublished" : "Wed, 01 May 2024 10:00:00 -0500"}</script>)",
       nullopt, nullopt, "2024-05-01T15:00:00+00:00", -300},
      {"bare date gives no time",
       "<meta property=\"article:published_time\" content=\"2024-05-01\">", nullopt, nullopt,
       nullopt},
      {"unparsable meta time hides the structured-data time",
       "<meta property=\"article:published_time\" content=\"yesterday\">"
       "{\"datePublished\":\"2024-05-01T10:00:00Z\"}",
       nullopt, nullopt, nullopt},
  };
  for (const auto& c : cases) {
    const PageMetadata metadata = extract_page_metadata(c.html);
    EXPECT_EQ(metadata.title, c.title) << c.name;
    EXPECT_EQ(metadata.author, c.author) << c.name;
    EXPECT_EQ(utc_text(metadata.published), c.published_utc) << c.name;
    // Compared only when a time was found; an absent time needs no offset.
    if (metadata.published) {
      EXPECT_EQ(metadata.published->offset, std::chrono::minutes(c.offset_minutes)) << c.name;
    }
  }
}

}  // namespace
}  // namespace zelvo::ingest
