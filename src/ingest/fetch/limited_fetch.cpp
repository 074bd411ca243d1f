/*
 * Fetches an article, sending pages of the rate-limited key through that key's semaphore with a
 * fixed opening pause and a bounded retry loop on 429 and 503. Other hosts get one plain GET. Any
 * status outside 200-299 that ends a fetch becomes an http::status_error, and every wait goes
 * through the given Pause.
 */
#include "ingest/fetch/limited_fetch.hpp"

#include <algorithm>
#include <stdexcept>

#include "common/url/url.hpp"
#include "ingest/fetch/host_limiter.hpp"

namespace zelvo::ingest {
namespace {

using std::chrono::seconds;

constexpr seconds kInitialPause{10};
constexpr unsigned kMaxAttempts = 5;
constexpr std::uint64_t kDefaultRetryAfterSeconds = 5;
constexpr std::uint64_t kMaxPauseSeconds = 60;

bool is_refusal(int status) { return status == 429 || status == 503; }

// Holds one permit of a semaphore until it goes out of scope.
class Permit {
 public:
  // The constructor blocks until a permit is free; the destructor returns it, also when the fetch
  // throws, because the permit is a scoped object.
  explicit Permit(FetchSemaphore& semaphore) : semaphore_(semaphore) { semaphore_.acquire(); }
  ~Permit() { semaphore_.release(); }
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;

 private:
  FetchSemaphore& semaphore_;
};

http::Response accepted(http::Response response, std::string_view link) {
  if (!response.is_success()) throw http::status_error(response.status(), link);
  return response;
}

// `address` is the link in its parsed form, `link` as given (for messages).
http::Response guarded_fetch(const http::Client& client, const std::string& address,
                             std::string_view link, FetchSemaphore& semaphore, const Pause& pause) {
  const Permit permit(semaphore);
  // The 10-second pause happens while the permit is held, so it also spaces consecutive fetches
  // made from different threads.
  pause(kInitialPause);
  for (unsigned attempt = 1;; ++attempt) {
    http::Response response = client.get(address);
    if (!is_refusal(response.status())) return accepted(std::move(response), link);
    pause(refusal_pause(response.retry_after_seconds(), attempt));
    // The check comes after the pause, so the fifth refusal is also waited out before the error is
    // thrown.
    if (attempt >= kMaxAttempts) throw http::status_error(response.status(), link);
  }
}

}  // namespace

seconds refusal_pause(std::optional<std::uint64_t> retry_after, unsigned attempt) {
  const std::uint64_t base =
      std::min(retry_after.value_or(kDefaultRetryAfterSeconds), kMaxPauseSeconds);
  // Example: with Retry-After absent, attempt 3 gives base 5 and shift 2, so 20 seconds; attempt 5
  // gives 80, capped to 60. Attempt 0 is treated as attempt 1.
  const unsigned shift = std::min(attempt == 0 ? 0U : attempt - 1, 6U);
  // base <= 60 and shift <= 6 cannot overflow; past 60 the cap applies anyway.
  return seconds(std::min(base << shift, kMaxPauseSeconds));
}

http::Response fetch_article_limited(const http::Client& client, std::string_view link,
                                     const Pause& pause, std::string_view rate_limited_host) {
  const auto url = Url::parse(link);
  if (!url) throw std::invalid_argument("not a valid absolute URL");
  const std::string key = host_limit_key(url->hostname());
  if (key != rate_limited_host) return accepted(client.get(url->href()), link);
  return guarded_fetch(client, url->href(), link, *host_fetch_limiter(key, rate_limited_host),
                       pause);
}

}  // namespace zelvo::ingest
