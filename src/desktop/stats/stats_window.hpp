#pragma once
// The "TI Stats" window: the report's settings (days, "Include junk") with
// "Refresh" and "Copy", the progress line while the statistics job runs, the
// last error in red, and the report as the program printed it, in the
// monospace font, in a scroll area. Drawn by the frame update while
// `stats.open` is set.

#include "desktop/state/console_app.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

void draw_stats_window(ConsoleApp& app, FrameContext& frame);

}  // namespace zelvo::desktop
