#pragma once
// The article page of one feed entry, fetched for its text. Failures are
// reported on the feed log; only a failure of the guarded route for the
// rate-limited news site skips the entry, every other failure leaves the page
// empty and the entry goes on.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/http/http_client.hpp"
#include "ingest/feed_run/feed_log.hpp"
#include "ingest/fetch/ingest_settings.hpp"

namespace zelvo::ingest {

// Waits the given time. Tests pass one that records the waits.
using Pause = std::function<void(std::chrono::milliseconds)>;

// Blocks the calling thread for the given time.
void pause_for_real(std::chrono::milliseconds duration);

// The pause before the one retry after HTTP 429: the Retry-After seconds
// (see http::parse_retry_after; 0 means none), at most 60 seconds so a
// server cannot hold a feed run for longer; 1.2 seconds when the header is
// missing or unusable.
std::chrono::milliseconds retry_after_pause(const http::Response& response);

// The page HTML of `link`, whose parsed host is `host` ("" when none).
// Links on a host ending with `rate_limited_domain` go through
// fetch_article_limited; its failure is reported and gives nullopt (skip the
// entry). Other links get one GET, and after a 429 one more after
// retry_after_pause(); a failure is reported and gives the empty page.
std::optional<std::string> fetch_entry_page(
    const http::Client& client, std::string_view link, std::string_view host, FeedLog& log,
    const Pause& pause = pause_for_real,
    std::string_view rate_limited_domain = ingest_hosts().rate_limited_news_host);

}  // namespace zelvo::ingest
