#pragma once
// Every objects page of one collection: the first request carries no query;
// while an answer says "more": true and gives a "next" text, the next request
// asks for it with the query parameter "next".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/skip_reporter.hpp"
#include "common/http/http_client.hpp"
#include "ingest/taxii/detail/stix_rows.hpp"

namespace zelvo::ingest::taxii {

// The rows of every element of every page's "objects" array, in order (an
// answer without such an array adds none). Throws the request's error, or
// when the server still announces more objects after `max_pages` pages. An
// answer with "more": true and no "next" text ends the pull with the rows so
// far, reported as a skip of kind "incomplete pull".
std::vector<StixRow> pull_object_pages(const http::Client& client, std::string_view objects_url,
                                       const std::optional<std::string>& authorization,
                                       std::size_t max_pages, const SkipReporter& skips);

}  // namespace zelvo::ingest::taxii
