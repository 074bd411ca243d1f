#pragma once
// The one link of a feed entry that is fetched, stored as the item URL and
// looked up again.

#include <optional>
#include <string>

#include "ingest/feeds/feed.hpp"

namespace zelvo::ingest {

// The href of the first link whose rel is exactly "alternate" when that href
// is not empty (an "alternate" link with an empty href ends the search for
// one); else the href of the first link when not empty; else the entry's id
// when it starts with "http://" or "https://"; else none. Links without a rel
// are passed over in the search for "alternate". A text that does not parse
// as an absolute http or https URL (a relative link the parser could not
// resolve, "javascript:", "mailto:"), or one holding a control character,
// a bidirectional control, a blank, or a zero-width, format, line-separator
// or non-ASCII space character, counts as empty: no page could be fetched or
// opened under it.
std::optional<std::string> choose_entry_link(const FeedEntry& entry);

}  // namespace zelvo::ingest
