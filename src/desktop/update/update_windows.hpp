#pragma once
// The three result windows of the update check, fixed at the centre of the
// console window, without a close box: they close through their buttons.
//   "Update Available"     the versions, the download address, "Yes" / "No"
//   "No Updates"           "You are up to date (1.3.1)", "OK"
//   "Update Check Failed"  the failure text, "OK"

#include "desktop/jobs/open_url.hpp"
#include "desktop/state/console_app.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

// "Yes": opens the download address with `open` when it is an https address
// (an error of the opener is written to standard error, nothing is shown),
// then closes "Update Available".
void accept_update(ConsoleApp& app, const Opener& open);

// Draws each window whose flag is set, in the order above.
void draw_update_windows(ConsoleApp& app, FrameContext& frame,
                         const Opener& open = open_with_browser);

}  // namespace zelvo::desktop
