#pragma once
// A process-wide limit on concurrent article fetches per site: one counting
// semaphore per limiter key, shared by every task of the process.

#include <memory>
#include <semaphore>
#include <string>
#include <string_view>

#include "ingest/fetch/ingest_settings.hpp"

namespace zelvo::ingest {

using FetchSemaphore = std::counting_semaphore<>;

// The limiter key of `host`: its last two dot-separated labels joined by "."
// ("www.news.example.com" -> "example.com"). A host of fewer than two labels
// is its own key; empty labels count ("example.com." -> "com.").
std::string host_limit_key(std::string_view host);

// The semaphore of `key`, created on first use with one permit when the key
// is `rate_limited_host` and two otherwise; later calls with the same key
// return the same semaphore whatever `rate_limited_host` they pass. Entries
// live until the process ends.
std::shared_ptr<FetchSemaphore> host_fetch_limiter(
    std::string_view key,
    std::string_view rate_limited_host = ingest_hosts().rate_limited_news_host);

}  // namespace zelvo::ingest
