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
// feed_characters() describes (`charset_hint` is the charset the server
// declared, used when the document names none). XML is streamed through the
// cleaning pass of clean_feed_xml() into libxml2's push parser (recovery
// mode, no network, DTDs or entity expansion), so time grows with the feed's
// size and memory beyond the body and the result with its largest entry; a
// damaged feed still yields the entries that can be read, and an end tag
// closes the nearest open element of its name as a browser would. Entry
// links are resolved against xml:base and then against `feed_url` (the
// feed's own URL; links stay as written when it is empty). Dates are read
// with parse_feed_date(); one that cannot be read is left out. Atom 0.3
// text written with mode="base64" is decoded. An entry without an id gets a
// stable one: 16 hex digits of a hash of its first link, else its title,
// else its text and position. Entries lost because the parser stopped at a
// limit are listed in `dropped`; JSON values nested deeper than 512 levels
// are read but not kept. Throws FeedParseError for an empty body, HTML,
// other XML, JSON that is not a JSON Feed, or anything else that is not a
// feed.
ParsedFeed parse_feed(std::string_view body, std::string_view charset_hint = {},
                      std::string_view feed_url = {});

}  // namespace zelvo::ingest
