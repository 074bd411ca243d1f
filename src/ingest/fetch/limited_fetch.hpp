#pragma once
// The guarded article fetch: pages of the rate-limited news site are fetched
// one at a time across the whole process, each after a fixed pause, and
// refused requests (429, 503) are retried with growing pauses.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/core/pause.hpp"
#include "common/http/http_client.hpp"
#include "ingest/fetch/ingest_settings.hpp"

namespace zelvo::ingest {

// The pause after refused request number `attempt` (counting from 1): the
// Retry-After seconds (5 when absent or unusable) times 2^(attempt - 1), at
// most 60 seconds.
std::chrono::seconds refusal_pause(std::optional<std::uint64_t> retry_after, unsigned attempt);

// GETs `link` and returns the response when its status is 200-299. When the
// limiter key of the link's host (host_limit_key) is `rate_limited_host`, the
// call first takes that key's single permit, pauses 10 seconds, and makes up
// to five requests, pausing refusal_pause() after each 429 or 503 (also after
// the fifth); every wait goes through `pause`, and the permit is returned
// when the call ends. Other hosts get one request, no permit and no pause.
//
// Throws std::invalid_argument when `link` is not a valid absolute URL, the
// client's http::Error when a request cannot be sent, and the http::Error
// "HTTP <status> <reason> for <link>" for a status that is not accepted.
http::Response fetch_article_limited(
    const http::Client& client, std::string_view link, const Pause& pause = pause_for_real,
    std::string_view rate_limited_host = ingest_hosts().rate_limited_news_host);

}  // namespace zelvo::ingest
