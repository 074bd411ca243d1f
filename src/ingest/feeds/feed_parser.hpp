#pragma once
// The feed parser: RSS 0.9x, 1.0 (RDF) and 2.0, Atom 1.0 and 0.3, and JSON
// Feed 1.0 and 1.1, from the raw body bytes.

#include <stdexcept>
#include <string_view>

#include "ingest/feeds/feed.hpp"

namespace zelvo::ingest {

// Raised when a body is not a feed; the message says why.
class FeedParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses `body` into its title and entries. The bytes are decoded as
// decode_feed_text() describes (`charset_hint` is the charset the server
// declared, used when the document names none). XML goes through libxml2
// in recovery mode without network access, DTDs or entity expansion, after
// the repairs of clean_feed_xml(), so a damaged feed still yields the
// entries that can be read. Dates are read with parse_feed_date(); one that
// cannot be read is left out. An entry without an id gets a stable one: 16
// hex digits of a hash of its first link, else its title, else its text and
// position. Throws FeedParseError for an empty body, HTML, other XML, JSON
// that is not a JSON Feed, or anything else that is not a feed.
ParsedFeed parse_feed(std::string_view body, std::string_view charset_hint = {});

}  // namespace zelvo::ingest
