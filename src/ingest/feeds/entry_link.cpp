#include "ingest/feeds/entry_link.hpp"

#include <algorithm>

namespace zelvo::ingest {
namespace {

std::optional<std::string> alternate_href(const FeedEntry& entry) {
  const auto alternate =
      std::find_if(entry.links.begin(), entry.links.end(),
                   [](const EntryLink& link) { return link.rel == "alternate"; });
  if (alternate == entry.links.end() || alternate->href.empty()) return std::nullopt;
  return alternate->href;
}

bool is_http_url_text(const std::string& text) {
  return text.starts_with("http://") || text.starts_with("https://");
}

}  // namespace

std::optional<std::string> choose_entry_link(const FeedEntry& entry) {
  if (auto href = alternate_href(entry)) return href;
  if (!entry.links.empty() && !entry.links.front().href.empty()) return entry.links.front().href;
  if (is_http_url_text(entry.id)) return entry.id;
  return std::nullopt;
}

}  // namespace zelvo::ingest
