/*
 * Fetches an entry's article page by one of two routes and reports every failure through the
 * caller's SkipReporter, with "[!] " added in front. fetch_entry_page sends hosts under the
 * rate-limited domain to guarded_page, which returns nullopt on failure; every other host goes to
 * ordinary_page, which retries once after a 429 through page_after_retry and returns an empty
 * string on failure. fetch_page_once goes through accepted_response and page_text_once with no
 * retry, and turns any empty result into nullopt. Each failure is one report_failure line keyed by
 * its lead.
 */
#include "ingest/feed_run/entry_page.hpp"

#include <algorithm>
#include <utility>

#include "ingest/fetch/limited_fetch.hpp"

namespace zelvo::ingest {
namespace {

using std::chrono::milliseconds;

// Used when the response carries no usable Retry-After.
constexpr milliseconds kDefaultRetryPause{1200};
// Cap on the Retry-After seconds: a header of 300 gives a 60 s pause, and a header of 5 gives 5 s.
constexpr std::uint64_t kLongestRetryPauseSeconds = 60;
constexpr std::string_view kWarning = "[!] ";

// Reports one failed step of the page fetch: "<lead>: <link> -> <error>",
// counted under `lead`.
void report_failure(const SkipReporter& warnings, std::string_view lead, std::string_view link,
                    std::string_view error) {
  std::string detail(lead);
  detail += ": ";
  detail += link;
  detail += " -> ";
  detail += error;
  warnings.report(lead, detail);
}

std::optional<std::string> guarded_page(const http::Client& client, std::string_view link,
                                        const SkipReporter& warnings, const Pause& pause,
                                        std::string_view rate_limited_domain) {
  try {
    // Any exception here, including one from reading the body, becomes a reported failure and
    // nullopt.
    return fetch_article_limited(client, link, pause, rate_limited_domain).text();
  } catch (const std::exception& error) {
    report_failure(warnings, "Fetch error (BC guard)", link, error.what());
    return std::nullopt;
  }
}

std::string page_after_retry(const http::Client& client, std::string_view link,
                             const SkipReporter& warnings) {
  try {
    http::Response response = client.get(link);
    // After the retry only statuses 400 to 599 are failures; any other status, a 3xx for example,
    // returns its body as the page.
    if (response.status() >= 400 && response.status() <= 599) {
      report_failure(warnings, "bad status after retry", link,
                     http::status_error(response.status(), link).what());
      // An empty string and not nullopt, so the entry goes on with an empty page.
      return {};
    }
    return std::move(response).text();
  } catch (const std::exception& error) {
    report_failure(warnings, "fetch failed after retry", link, error.what());
    return {};
  }
}

std::string ordinary_page(const http::Client& client, std::string_view link,
                          const SkipReporter& warnings, const Pause& pause) {
  std::optional<http::Response> response;
  try {
    response.emplace(client.get(link));
  } catch (const std::exception& error) {
    report_failure(warnings, "fetch failed", link, error.what());
    return {};
  }
  // Any success status returns the body at once, with no retry.
  if (response->is_success()) return std::move(*response).text();
  // Only 429 is retried, and only once; a second 429 falls into the 4xx branch of
  // page_after_retry.
  if (response->status() == 429) {
    pause(retry_after_pause(*response));
    return page_after_retry(client, link, warnings);
  }
  // This line uses the response's own status text, while the after-retry path uses
  // http::status_error.
  report_failure(warnings, "bad status", link, response->status_text());
  return {};
}

std::optional<http::Response> accepted_response(const http::Client& client, std::string_view link,
                                                const SkipReporter& warnings) {
  try {
    http::Response response = client.get(link);
    // The body is read later, in page_text_once, so a failed read gets its own "read body failed"
    // line.
    if (response.is_success()) return response;
    report_failure(warnings, "bad status", link,
                   http::status_error(response.status(), link).what());
  } catch (const std::exception& error) {
    report_failure(warnings, "fetch failed", link, error.what());
  }
  return std::nullopt;
}

// The page as text, or the empty text after reporting why there is none.
std::string page_text_once(const http::Client& client, std::string_view link,
                           const SkipReporter& warnings) {
  auto response = accepted_response(client, link, warnings);
  // The empty string stands for failure here, so fetch_page_once cannot tell a failed fetch from
  // an empty body.
  if (!response) return {};
  try {
    return std::move(*response).text();
  } catch (const std::exception& error) {
    report_failure(warnings, "read body failed", link, error.what());
    return {};
  }
}

}  // namespace

milliseconds retry_after_pause(const http::Response& response) {
  const auto seconds = response.retry_after_seconds();
  if (!seconds) return kDefaultRetryPause;
  return std::chrono::seconds(std::min(*seconds, kLongestRetryPauseSeconds));
}

std::optional<std::string> fetch_entry_page(const http::Client& client, std::string_view link,
                                            std::string_view host, const SkipReporter& skips,
                                            const Pause& pause,
                                            std::string_view rate_limited_domain) {
  // The prefix is added once here, so every helper's lines start with "[!] ".
  const SkipReporter warnings = skips.with_prefix(std::string(kWarning));
  if (!rate_limited_domain.empty() && host.ends_with(rate_limited_domain)) {
    return guarded_page(client, link, warnings, pause, rate_limited_domain);
  }
  return ordinary_page(client, link, warnings, pause);
}

std::optional<std::string> fetch_page_once(const http::Client& client, std::string_view link,
                                           const SkipReporter& skips) {
  const SkipReporter warnings = skips.with_prefix(std::string(kWarning));
  std::string page = page_text_once(client, link, warnings);
  // A failed fetch has already been reported by now, so it yields two lines: its own and this
  // "empty html" line.
  if (page.empty()) {
    warnings.report("empty html", "empty html, skipping: " + std::string(link));
    return std::nullopt;
  }
  return page;
}

}  // namespace zelvo::ingest
