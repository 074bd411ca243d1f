#include "ingest/feeds/entry_link.hpp"

#include <algorithm>

#include "common/url/url.hpp"

namespace zelvo::ingest {
namespace {

// A link names a page to fetch only when it is an absolute http or https URL;
// anything else counts as an empty href.
bool names_a_page(const std::string& href) {
  if (href.empty()) return false;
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
