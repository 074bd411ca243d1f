#include "ingest/feeds/entry_link.hpp"

#include <algorithm>

#include "common/core/console_text.hpp"
#include "common/text/hidden_characters.hpp"
#include "common/text/utf8.hpp"
#include "common/url/url.hpp"

namespace zelvo::ingest {
namespace {

// Whether `href` holds a character outside printable ASCII that hides: a
// zero-width or other format character, a line separator, a non-ASCII space.
bool holds_hidden_character(std::string_view href) {
  for (std::size_t offset = 0; offset < href.size();) {
    if (static_cast<unsigned char>(href[offset]) < 0x80) {
      ++offset;
      continue;
    }
    const text::DecodedChar decoded = text::decode_at(href, offset);
    if (text::is_hidden_character(decoded.code_point)) return true;
    offset += decoded.length;
  }
  return false;
}

// Whether `href` holds a control character (NUL, CR, LF, ESC, DEL, C1), a
// bidirectional control, a blank or a hidden character. The URL parser would
// pass over some of them (tabs and line breaks are removed) and encode the
// others, so the link fetched would not be the one written and stored.
bool holds_unusable_character(std::string_view href) {
  return first_console_unsafe(href).has_value() || href.find(' ') != std::string_view::npos ||
         holds_hidden_character(href);
}

// A link names a page to fetch only when it is an absolute http or https URL
// without unusable characters; anything else counts as an empty href.
bool names_a_page(const std::string& href) {
  if (href.empty() || holds_unusable_character(href)) return false;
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
