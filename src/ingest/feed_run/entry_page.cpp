#include "ingest/feed_run/entry_page.hpp"

#include <algorithm>
#include <thread>

#include "ingest/fetch/limited_fetch.hpp"

namespace zelvo::ingest {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kDefaultRetryPause{1200};
constexpr std::uint64_t kLongestRetryPauseSeconds = 60;

std::string arrow_line(std::string_view prefix, std::string_view link, std::string_view error) {
  std::string line(prefix);
  line += link;
  line += " -> ";
  line += error;
  return line;
}

std::optional<std::string> guarded_page(const http::Client& client, std::string_view link,
                                        FeedLog& log, const Pause& pause,
                                        std::string_view rate_limited_domain) {
  try {
    const auto sleep = [&pause](std::chrono::seconds s) { pause(s); };
    return fetch_article_limited(client, link, sleep, rate_limited_domain).text();
  } catch (const std::exception& error) {
    log.err_line(arrow_line("[!] Fetch error (BC guard): ", link, error.what()));
    return std::nullopt;
  }
}

std::string page_after_retry(const http::Client& client, std::string_view link, FeedLog& log) {
  try {
    const http::Response response = client.get(link);
    if (response.status() >= 400 && response.status() <= 599) {
      log.err_line(arrow_line("[!] bad status after retry: ", link,
                              http::status_error(response.status(), link).what()));
      return {};
    }
    return response.text();
  } catch (const std::exception& error) {
    log.err_line(arrow_line("[!] fetch failed after retry: ", link, error.what()));
    return {};
  }
}

std::string ordinary_page(const http::Client& client, std::string_view link, FeedLog& log,
                          const Pause& pause) {
  std::optional<http::Response> response;
  try {
    response.emplace(client.get(link));
  } catch (const std::exception& error) {
    log.err_line(arrow_line("[!] fetch failed: ", link, error.what()));
    return {};
  }
  if (response->is_success()) return response->text();
  if (response->status() == 429) {
    pause(retry_after_pause(*response));
    return page_after_retry(client, link, log);
  }
  log.err_line(arrow_line("[!] bad status: ", link, response->status_text()));
  return {};
}

}  // namespace

void pause_for_real(milliseconds duration) { std::this_thread::sleep_for(duration); }

milliseconds retry_after_pause(const http::Response& response) {
  const auto seconds = response.retry_after_seconds();
  if (!seconds) return kDefaultRetryPause;
  return std::chrono::seconds(std::min(*seconds, kLongestRetryPauseSeconds));
}

std::optional<std::string> fetch_entry_page(const http::Client& client, std::string_view link,
                                            std::string_view host, FeedLog& log, const Pause& pause,
                                            std::string_view rate_limited_domain) {
  if (!rate_limited_domain.empty() && host.ends_with(rate_limited_domain)) {
    return guarded_page(client, link, log, pause, rate_limited_domain);
  }
  return ordinary_page(client, link, log, pause);
}

}  // namespace zelvo::ingest
