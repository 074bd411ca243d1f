#pragma once
// The update check: on request only ("Check for updates" in the "⚙" menu), a
// worker asks the update endpoint for its latest release and sends one
// message, the endpoint's UpdateInfo or a failure text:
//   "Update check failed: {client error}"        no answer (connection, TLS, time-out)
//   "Update check failed: HTTP {code} {reason}"  a status outside 200-299
//   "Invalid update response: {reader error}"    a body that is no valid UpdateInfo
// The poll opens one of the three result windows. Nothing is
// downloaded or installed: "Yes" only opens the download address, and only
// an https one, in the browser.

#include <optional>
#include <string>
#include <string_view>

#include "desktop/data/update_info.hpp"
#include "desktop/jobs/job_channel.hpp"
#include "desktop/jobs/job_poll.hpp"
#include "desktop/state/console_app.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

// The worker's routine: one GET of `address` with a client of its own (no
// headers of the console's own, the settings' time limit and body cap).
JobOutcome<UpdateInfo> check_for_updates(const std::string& address);

// Starts a check unless one is running: closes the three result windows and
// starts the worker on settings::update_check_address().
void start_update_check(ConsoleApp& app, FrameContext& frame);

// The address "Yes" opens: the download address prepared as the browser gets
// it (trimmed, blanks as "%20"), when it begins with "https://" and is a
// valid address; nothing for any other text (empty, http, another scheme, no
// scheme), which is then not opened.
std::optional<std::string> update_download_address(std::string_view download_url);

// The text that stands for an update worker that ended without sending.
inline constexpr const char* kUpdateCheckFailed = "Update check failed";

// Update check: an answer opens "Update Available" or "No Updates", a failure
// or a closed channel "Update Check Failed".
PollResult poll_update_check(ConsoleApp& app);

}  // namespace zelvo::desktop
