#pragma once
// The update check: on request only ("Check for updates" in the "⚙" menu), a
// worker asks the update endpoint for its latest release and sends one
// message, the endpoint's UpdateInfo or a failure text:
//   "Update check failed: {client error}"        no answer (connection, TLS, time-out)
//   "Update check failed: HTTP {code} {reason}"  a status outside 200-299
//   "Invalid update response: {reader error}"    a body that is no valid UpdateInfo
// The poll (job_polls) opens one of the three result windows. Nothing is
// downloaded or installed: "Yes" only opens the download address, and only
// an https one, in the browser.

#include <optional>
#include <string>
#include <string_view>

#include "desktop/console_app.hpp"
#include "desktop/frame_context.hpp"
#include "desktop/job_channel.hpp"
#include "desktop/update_info.hpp"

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

}  // namespace zelvo::desktop
