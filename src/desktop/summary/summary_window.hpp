#pragma once
// The "Item Summary" window: the item's id with "Regenerate" and "Copy", the
// progress line while the summary job runs, the last error in the theme's
// error colour, and the summary text (read-only, wrapped) in a scroll area.
// Drawn by the frame update while `summary.open` is set.

#include "desktop/state/console_app.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

void draw_summary_window(ConsoleApp& app, FrameContext& frame);

}  // namespace zelvo::desktop
