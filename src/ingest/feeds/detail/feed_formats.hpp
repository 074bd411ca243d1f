#pragma once
// The format readers behind parse_feed: each takes decoded UTF-8 text and
// throws FeedParseError when it holds no feed of its kind. Relative entry
// links are resolved against `base`, the feed's own URL (none when unknown).

#include <string>
#include <string_view>

#include "common/url/url.hpp"
#include "ingest/feeds/feed.hpp"
#include "ingest/feeds/feed_text.hpp"

namespace zelvo::ingest {

// RSS, RDF and Atom documents, streamed through the cleaning pass of
// clean_feed_xml() into the XML parser; `characters` start at the first '<'.
ParsedFeed parse_xml_feed(FeedCharacters characters, const Url* base);

// JSON Feed documents.
ParsedFeed parse_json_feed(std::string_view json, const Url* base);

// An entry link as stored: `href` as written when it is already an absolute
// URL, else resolved against `base`; as written when that fails too (the
// link then names no page, see choose_entry_link).
std::string resolve_href(std::string_view href, const Url* base);

}  // namespace zelvo::ingest
