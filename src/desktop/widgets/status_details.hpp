#pragma once
// The "Status details" window, opened by the status line's "details"
// button: the whole status text in a read-only field whose text can be
// selected and copied, a "Copy" button for all of it, and "Close". It opens
// in the job windows' room, clear of the toolbar and the row buttons.
// Controls are recorded as "status_details_window:copy" and
// "status_details_window:close".

#include "desktop/state/console_app.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

// Draws the window while `app.status_details` holds a status; closing it
// empties that field.
void draw_status_details_window(ConsoleApp& app, const FrameContext& frame);

}  // namespace zelvo::desktop
