#include "ingest/feeds/entry_link.hpp"

#include <algorithm>

#include "common/core/console_text.hpp"
#include "common/url/url.hpp"

namespace zelvo::ingest {
namespace {

// Whether `href` holds a control character (NUL, CR, LF, ESC, DEL, C1) or a
// bidirectional control. The URL parser would pass over some of them (tabs and
// line breaks are removed), so the link fetched would not be the one written.
bool holds_control(std::string_view href) { return first_console_unsafe(href).has_value(); }

// A link names a page to fetch only when it is an absolute http or https URL
// without control characters; anything else counts as an empty href.
bool names_a_page(const std::string& href) {
  if (href.empty() || holds_control(href)) return false;
  const auto url = Url::parse(href);
  return url && (url->scheme() == "http" || url->scheme() == "https");
}

std::optional<std::string> alternate_href(const FeedEntry& entry) {
  const auto alternate =
      std::find_if(entry.links.begin(), entry.links.end(),
                   [](const EntryLink& link) { return link.rel == "alternate"; });
  if (alternate == entry.links.end() || !names_a_page(alternate->href)) return std::nullopt;
  return alternate->href;
}

bool is_http_url_text(const std::string& text) {
  return (text.starts_with("http://") || text.starts_with("https://")) && names_a_page(text);
}

}  // namespace

std::optional<std::string> choose_entry_link(const FeedEntry& entry) {
  if (auto href = alternate_href(entry)) return href;
  if (!entry.links.empty() && names_a_page(entry.links.front().href)) {
    return entry.links.front().href;
  }
  if (is_http_url_text(entry.id)) return entry.id;
  return std::nullopt;
}

}  // namespace zelvo::ingest
