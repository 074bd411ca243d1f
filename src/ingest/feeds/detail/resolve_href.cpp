#include "common/text/ascii.hpp"
#include "ingest/feeds/detail/feed_formats.hpp"

namespace zelvo::ingest {

std::string resolve_href(std::string_view href, const Url* base) {
  // Most links are absolute http(s) URLs: they are kept without a parse.
  if (ascii::istarts_with(href, "http://") || ascii::istarts_with(href, "https://") ||
      base == nullptr || Url::parse(href)) {
    return std::string(href);
  }
  const auto resolved = Url::parse(href, base);
  return resolved ? resolved->href() : std::string(href);
}

}  // namespace zelvo::ingest
