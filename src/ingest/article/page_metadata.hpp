#pragma once
// Title, author and publication time of a fetched web page, read from its
// HTML with regular expressions.

#include <optional>
#include <string>
#include <string_view>

#include "common/time/time_text.hpp"

namespace zelvo::ingest {

struct PageMetadata {
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<OffsetTime> published;  // with the offset the page gave
};

// Reads, each value trimmed:
// - title: the og:title meta tag's content (even when blank), else the text
//   of a plain <title> element;
// - author: the content of the author meta tag;
// - published: the article:published_time meta tag, else the first
//   "datePublished" JSON member, read as RFC 3339, RFC 2822 or
//   "%Y-%m-%d %H:%M:%S %z" (an unreadable time gives none; the other source
//   is then not tried).
// Meta tags count only with property or name written before content, and a
// value ends at the first quote of either kind.
PageMetadata extract_page_metadata(std::string_view html);

}  // namespace zelvo::ingest
