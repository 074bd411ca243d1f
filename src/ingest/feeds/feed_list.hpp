#pragma once
// The feed list of `ingest` reduced to one URL per feed: exact repeats
// removed, then URLs that name the same host and path (another scheme, port
// or query) removed, with the report of what went.

#include <string>
#include <string_view>
#include <vector>

#include "common/url/url.hpp"

namespace zelvo::ingest {

struct ReducedFeedList {
  std::vector<std::string> urls;                  // kept, in list order
  std::vector<std::string> exact_duplicates;      // in the order met
  std::vector<std::string> host_path_duplicates;  // in the order met
};

// The host in lower case ("" when none) followed by the normalised path ("/"
// when empty). Scheme, user information, port, query and fragment are left
// out.
std::string host_path_key(const Url& url);

// Drops every URL equal byte for byte to an earlier one, then every URL whose
// host_path_key was seen before. A URL that does not parse is kept.
ReducedFeedList reduce_feed_list(const std::vector<std::string>& urls);

// The "[feeds] loaded: ..." line and, for each non-empty list of removed URLs,
// its heading and one "  - URL" line per URL; every line ends with a line feed.
std::string feed_list_report(const ReducedFeedList& list);

}  // namespace zelvo::ingest
