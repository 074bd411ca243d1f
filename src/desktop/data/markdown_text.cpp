/*
 * Escapes database text for Markdown list lines and turns web addresses into link destinations;
 * both work byte by byte, so bytes of multibyte UTF-8 characters pass through unchanged.
 */
#include "desktop/data/markdown_text.hpp"

#include "common/url/url.hpp"

namespace zelvo::desktop {
namespace {

constexpr std::string_view kInlineMarkup = "\\`*_[]<>|~";

}  // namespace

std::string markdown_inline_text(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    // Line breaks and tabs become one space each instead of being escaped, so the text cannot
    // begin a new line or block.
    if (c == '\n' || c == '\r' || c == '\t') {
      escaped += ' ';
      continue;
    }
    if (kInlineMarkup.find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::optional<std::string> markdown_link_destination(std::string_view url) {
  const auto parsed = Url::parse(url);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return std::nullopt;
  std::string destination;
  // Encodes only the characters that would end or break a Markdown link destination in the
  // normalised href; every other byte is copied as it is.
  for (char c : parsed->href()) {
    switch (c) {
      case '(':
        destination += "%28";
        break;
      case ')':
        destination += "%29";
        break;
      case ' ':
        destination += "%20";
        break;
      case '<':
        destination += "%3C";
        break;
      case '>':
        destination += "%3E";
        break;
      default:
        destination += c;
    }
  }
  return destination;
}

}  // namespace zelvo::desktop
