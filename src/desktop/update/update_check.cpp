/*
 * Runs the update check off the drawing thread and turns its one message into the result window to
 * show. start_update_check sets `checking`, closes the windows and starts a worker that makes one
 * GET and parses the body into UpdateInfo. poll_update_check clears `checking` on a message or a
 * disconnection, stores the fields or the failure text, and opens exactly one window through
 * open_only. update_download_address decides what "Yes" may open.
 */
#include "desktop/update/update_check.hpp"

#include <exception>

#include "common/http/http_client.hpp"
#include "common/text/text.hpp"
#include "common/url/url.hpp"
#include "desktop/jobs/open_url.hpp"
#include "desktop/jobs/worker.hpp"
#include "desktop/look/settings.hpp"

namespace zelvo::desktop {

JobOutcome<UpdateInfo> check_for_updates(const std::string& address) {
  const http::Client client({.user_agent = {},
                             .timeout = settings::kUpdateTimeout,
                             .max_body_bytes = settings::kUpdateMaxBodyBytes});
  // The response sits in an optional so the try covers only the request, and a thrown client error
  // becomes a JobError instead of leaving the worker.
  std::optional<http::Response> response;
  try {
    response.emplace(client.get(address));
  } catch (const std::exception& error) {
    return JobError{std::string("Update check failed: ") + error.what()};
  }
  if (!response->is_success()) {
    const auto reason = http::reason_phrase(response->status());
    // For example, 404 gives "Update check failed: HTTP 404 Not Found", and a code with no known
    // phrase ends in "<unknown status code>".
    return JobError{"Update check failed: HTTP " + std::to_string(response->status()) + " " +
                    (reason.empty() ? std::string("<unknown status code>") : std::string(reason))};
  }
  try {
    // Reader errors thrown while parsing become "Invalid update response: ..." rather than
    // escaping the worker.
    return parse_update_info(response->body());
  } catch (const std::exception& error) {
    return JobError{std::string("Invalid update response: ") + error.what()};
  }
}

void start_update_check(ConsoleApp& app, FrameContext& frame) {
  // A running check is never restarted, so only one worker feeds app.update.rx at a time.
  if (app.update.checking) return;
  app.update.checking = true;
  app.update.available_open = false;
  app.update.no_updates_open = false;
  app.update.failed_open = false;
  // The address is read from settings here and captured by value; the worker uses only that copy.
  app.update.rx = start_worker<JobOutcome<UpdateInfo>>(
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
  // The prepared text is checked again because url_to_open may change it, for example by encoding
  // blanks; it must still parse with the https scheme.
  if (!parsed || parsed->scheme() != "https") return std::nullopt;
  return address;
}

namespace {

// `window` points to one of the three bool members; all three are cleared first, so only the
// chosen one stays set.
void open_only(UpdateState& update, bool UpdateState::*window) {
  update.available_open = false;
  update.no_updates_open = false;
  update.failed_open = false;
  update.*window = true;
}

}  // namespace

PollResult poll_update_check(ConsoleApp& app) {
  return poll_job(
      app.update.rx,
      [&](JobOutcome<UpdateInfo> outcome) {
        app.update.checking = false;
        if (auto* error = std::get_if<JobError>(&outcome)) {
          app.update.message = std::move(error->text);
          open_only(app.update, &UpdateState::failed_open);
          return;
        }
        auto& info = std::get<UpdateInfo>(outcome);
        // Computed before the version is moved into app.update.
        const bool newer = is_newer_version(info.version);
        app.update.version = std::move(info.version);
        app.update.download_url = std::move(info.download_url);
        app.update.notes = std::move(info.notes);
        app.update.changelog_url = std::move(info.changelog_url);
        // An equal or older version opens "No Updates".
        open_only(app.update, newer ? &UpdateState::available_open : &UpdateState::no_updates_open);
      },
      [&] {
        // This branch runs when the worker ended without sending; it still clears `checking`, so a
        // new check can start.
        app.update.checking = false;
        app.update.message = kUpdateCheckFailed;
        open_only(app.update, &UpdateState::failed_open);
      });
}

}  // namespace zelvo::desktop
