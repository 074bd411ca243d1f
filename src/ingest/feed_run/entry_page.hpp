#pragma once
// The article page of one feed entry, fetched for its text, by one of two
// routes. Failures are reported as skips whose lines start with "[!] ".

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/core/pause.hpp"
#include "common/core/skip_reporter.hpp"
#include "common/http/http_client.hpp"
#include "ingest/fetch/ingest_settings.hpp"

namespace zelvo::ingest {

// The pause before the one retry after HTTP 429: the Retry-After seconds
// (see http::parse_retry_after; 0 means none), at most 60 seconds so a
// server cannot hold a feed run for longer; 1.2 seconds when the header is
// missing or unusable.
std::chrono::milliseconds retry_after_pause(const http::Response& response);

// The route of the feed tasks. The page HTML of `link`, whose parsed host is
// `host` ("" when none). Links on a host ending with `rate_limited_domain` go
// through fetch_article_limited; its failure is reported and gives nullopt
// (skip the entry). Other links get one GET, and after a 429 one more after
// retry_after_pause(); a failure is reported and gives the empty page (the
// entry goes on).
std::optional<std::string> fetch_entry_page(
    const http::Client& client, std::string_view link, std::string_view host,
    const SkipReporter& skips, const Pause& pause = pause_for_real,
    std::string_view rate_limited_domain = ingest_hosts().rate_limited_news_host);

// The route of ingest-single-feed: one GET of `link`. A failed request, a
// status outside 200-299 (reported with the status error, which names the
// link) or an unreadable body is reported; then, as for an empty body, the
// entry is reported as skipped ("empty html, skipping: ") and the result is
// nullopt.
std::optional<std::string> fetch_page_once(const http::Client& client, std::string_view link,
                                           const SkipReporter& skips);

}  // namespace zelvo::ingest
