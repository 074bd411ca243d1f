#pragma once
// The format readers behind parse_feed: each takes decoded UTF-8 text and
// throws FeedParseError when it holds no feed of its kind.

#include <string_view>

#include "ingest/feeds/feed.hpp"

namespace zelvo::ingest {

// RSS, RDF and Atom documents; `xml` has been through clean_feed_xml().
ParsedFeed parse_xml_feed(std::string_view xml);

// JSON Feed documents.
ParsedFeed parse_json_feed(std::string_view json);

}  // namespace zelvo::ingest
