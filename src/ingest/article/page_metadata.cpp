#include "ingest/article/page_metadata.hpp"

#include "common/regex/regex.hpp"
#include "common/text/text.hpp"
#include "common/text/utf8.hpp"
#include "ingest/article/anchored_search.hpp"

namespace zelvo::ingest {
namespace {

// How far before its property or name attribute a meta tag may start, and
// how far after it its content value may end.
constexpr std::size_t kMetaReachBefore = 512;
constexpr std::size_t kMetaReachAfter = 2048;

std::optional<std::string> trimmed_group(const std::optional<Match>& match) {
  if (!match) return std::nullopt;
  return std::string(text::trim(match->group(1)));
}

// Group 1 of the first match of `pattern`, trimmed.
std::optional<std::string> first_capture(const Regex& pattern, std::string_view html) {
  return trimmed_group(pattern.find(html));
}

// The same for a meta tag pattern, searched around the tag's `attribute`
// (every start of an unclosed meta tag would otherwise rescan the page).
std::optional<std::string> first_meta_capture(const Regex& pattern, const Regex& attribute,
                                              std::string_view html) {
  return trimmed_group(
      find_around_anchor(pattern, attribute, html, kMetaReachBefore, kMetaReachAfter));
}

std::optional<std::string> page_title(std::string_view html) {
  static const Regex kOpenGraphTitle{
      R"re(<meta[^>]+property=["']og:title["'][^>]+content=["']([^"']+)["'])re"};
  static const Regex kOpenGraphProperty{R"re(property=["']og:title["'])re"};
  static const Regex kTitleElement{R"(<title>([^<]+)</title>)"};
  if (auto title = first_meta_capture(kOpenGraphTitle, kOpenGraphProperty, html)) return title;
  return first_capture(kTitleElement, html);
}

std::optional<std::string> page_author(std::string_view html) {
  static const Regex kAuthor{R"re(<meta[^>]+name=["']author["'][^>]+content=["']([^"']+)["'])re"};
  static const Regex kAuthorName{R"re(name=["']author["'])re"};
  return first_meta_capture(kAuthor, kAuthorName, html);
}

std::optional<OffsetTime> page_published(std::string_view html) {
  static const Regex kArticlePublished{
      R"re(<meta[^>]+property=["']article:published_time["'][^>]+content=["']([^"']+)["'])re"};
  static const Regex kArticlePublishedProperty{R"re(property=["']article:published_time["'])re"};
  static const Regex kDatePublished{R"re("datePublished"\s*:\s*"([^"]+)")re"};
  auto published = first_meta_capture(kArticlePublished, kArticlePublishedProperty, html);
  if (!published) published = first_capture(kDatePublished, html);
  if (!published) return std::nullopt;
  if (auto time = parse_rfc3339_with_offset(*published)) return time;
  if (auto time = parse_rfc2822_with_offset(*published)) return time;
  return parse_datetime_with_offset(*published);
}

}  // namespace

PageMetadata extract_page_metadata(std::string_view html) {
  const std::string page = text::to_valid_utf8(html);
  return {page_title(page), page_author(page), page_published(page)};
}

}  // namespace zelvo::ingest
