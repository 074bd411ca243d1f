/*
 * Performs the update check in a worker. start_update_check marks a check as running in
 * app.update_checking, closes the three result windows, and gives the worker the address read from
 * settings. check_for_updates makes one GET and turns a client exception, a status outside
 * success, or an unreadable body into a JobError text. update_download_address filters the address
 * that may be opened.
 */
#include "desktop/update_check.hpp"

#include <exception>

#include "common/http/http_client.hpp"
#include "common/text/text.hpp"
#include "common/url/url.hpp"
#include "desktop/open_url.hpp"
#include "desktop/settings.hpp"
#include "desktop/worker.hpp"

namespace zelvo::desktop {

JobOutcome<UpdateInfo> check_for_updates(const std::string& address) {
  const http::Client client({.user_agent = {},
                             .timeout = settings::kUpdateTimeout,
                             .max_body_bytes = settings::kUpdateMaxBodyBytes});
  // The optional lets the try cover only the request, so a client exception becomes a JobError.
  std::optional<http::Response> response;
  try {
    response.emplace(client.get(address));
  } catch (const std::exception& error) {
    return JobError{std::string("Update check failed: ") + error.what()};
  }
  if (!response->is_success()) {
    const auto reason = http::reason_phrase(response->status());
    // For example, 503 gives "Update check failed: HTTP 503 Service Unavailable"; an unknown code
    // gets "<unknown status code>".
    return JobError{"Update check failed: HTTP " + std::to_string(response->status()) + " " +
                    (reason.empty() ? std::string("<unknown status code>") : std::string(reason))};
  }
  try {
    return parse_update_info(response->body());
  } catch (const std::exception& error) {
    return JobError{std::string("Invalid update response: ") + error.what()};
  }
}

void start_update_check(ConsoleApp& app, FrameContext& frame) {
  // The guard keeps one check at a time; the flag must be cleared elsewhere before another can
  // start.
  if (app.update_checking) return;
  app.update_checking = true;
  app.update_available_open = false;
  app.no_updates_open = false;
  app.update_failed_open = false;
  app.update_rx = start_worker<JobOutcome<UpdateInfo>>(
      "Update check",
      [address = settings::update_check_address()] { return check_for_updates(address); },
      frame.wake);
}

std::optional<std::string> update_download_address(std::string_view download_url) {
  // Only an address that says https itself: url_to_open would put "https://"
  // in front of any other text ("file:///x" would become a host "file").
  if (!text::trim(download_url).starts_with("https://")) return std::nullopt;
  std::string address = url_to_open(download_url);
  const auto parsed = Url::parse(address);
  // url_to_open may rewrite the text, so the result is parsed again and must still have the https
  // scheme.
  if (!parsed || parsed->scheme() != "https") return std::nullopt;
  return address;
}

}  // namespace zelvo::desktop
