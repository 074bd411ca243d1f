#pragma once
// The host and path of a link in its plainest and most common form, read
// without the URL parser.
//
// A link qualifies when it is made of printable ASCII only, begins with
// "http://" or "https://", and then holds a host of letters, digits, hyphens
// and dots (no empty label apart from one closing dot, no punycode label, a
// last label that does not begin with a digit, no credentials), perhaps a
// port the parser accepts,
// followed, up to its query or fragment, by a path of characters that the
// URL parser keeps as they are, without "." or ".." segments. For such a
// link the parser's host is the host given here in ASCII lower case, and its
// path is the path given here ("/" when it is empty). Any other link gives
// nothing, and the parser has to read it.

#include <optional>
#include <string_view>

namespace zelvo::extract::detail {

struct PlainLinkParts {
  std::string_view host;
  std::string_view path;
};

std::optional<PlainLinkParts> plain_link_parts(std::string_view link);

}  // namespace zelvo::extract::detail
