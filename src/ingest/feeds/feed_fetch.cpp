/*
 * Runs one GET, rejects a 4xx or 5xx status, then parses the body with the Content-Type charset as
 * hint and the answering URL as base for links.
 */
#include "ingest/feeds/feed_fetch.hpp"

#include <exception>

#include "common/text/charset.hpp"
#include "ingest/feeds/feed_parser.hpp"

namespace zelvo::ingest {

ParsedFeed fetch_and_parse(const http::Client& client, std::string_view feed_url) {
  const http::Response response = client.get(feed_url);
  if (response.status() >= 400 && response.status() <= 599) {
    throw http::status_error(response.status(), feed_url);
  }
  const auto content_type = response.header("Content-Type");
  const auto declared = content_type ? charset::from_content_type(*content_type) : std::nullopt;
  const std::string_view own_url = response.url().empty() ? feed_url : response.url();
  try {
    return parse_feed(response.body(), declared.value_or(""), own_url);
  } catch (...) {
    // Whatever parse_feed throws becomes the cause nested inside FeedUnparsed.
    std::throw_with_nested(FeedUnparsed("parse failed"));
  }
}

}  // namespace zelvo::ingest
