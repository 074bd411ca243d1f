#pragma once
// Every objects page of one collection, handed on page by page as it
// arrives. Every request asks for `limit` objects; while an answer says
// "more": true and gives a "next" text, the next request repeats the limit
// and asks for that "next".

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/skip_reporter.hpp"
#include "common/http/http_client.hpp"
#include "ingest/taxii/detail/stix_rows.hpp"

namespace zelvo::ingest::taxii {

struct PagePolicy {
  std::size_t limit = 1000;           // objects asked for per request
  std::size_t max_pages = 1'000'000;  // pages followed through "next" in one pull
};

// Receives the rows of one page (in the order of its "objects" array; none
// when the answer has no such array) before the next page is asked for.
using PageSink = std::function<void(const std::vector<StixRow>&)>;

// Walks the pages into `store_page`, holding one page at a time, and returns
// how many objects arrived. Throws the request's error or the sink's; a
// request that runs out of time (a stalled server) is wrapped in an error
// that names the page and how many objects the stored pages left in the
// table (one row per id: see PullProgress); when a page makes no progress (a
// repeated "next" alone is no loop) or the server still announces more
// objects after `max_pages` pages, throws an error that says so and how many
// objects are stored. An answer with "more": true and no "next" text ends
// the pull, reported as a skip of kind "incomplete pull".
std::size_t pull_object_pages(const http::Client& client, std::string_view objects_url,
                              const std::optional<std::string>& authorization,
                              const PagePolicy& policy, const PageSink& store_page,
                              const SkipReporter& skips);

}  // namespace zelvo::ingest::taxii
