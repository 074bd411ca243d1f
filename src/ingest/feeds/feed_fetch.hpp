#pragma once
// The feed fetch of the per-feed tasks: one GET, then the feed parser.

#include <stdexcept>
#include <string_view>

#include "common/http/http_client.hpp"
#include "ingest/feeds/feed.hpp"

namespace zelvo::ingest {

// The error of a body that is not a feed: "parse failed", with the parser's
// reason nested as its cause.
class FeedUnparsed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// GETs `feed_url` (no extra headers) and parses the body as RSS, Atom or JSON
// Feed. Throws the client's http::Error when the exchange fails, the status
// error "HTTP 404 Not Found for <url>" for a status of 400 to 599, and
// FeedUnparsed when the body is not a feed. Relative entry links are resolved against the URL that
// answered (after redirects), the document's own address.
ParsedFeed fetch_and_parse(const http::Client& client, std::string_view feed_url);

}  // namespace zelvo::ingest
