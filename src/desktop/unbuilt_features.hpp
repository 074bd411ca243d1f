#pragma once
// The launchers of the console's features that are not built yet: the
// statistics, weekly report, item summary and techniques windows, and the
// settings menu. The toolbar and the items table call them where the built
// features will plug in; until then each says on the status line that its
// feature is not available yet ("Show Stats: not available yet"), and the
// menu shows its entries disabled.

#include <cstdint>

#include "desktop/console_app.hpp"
#include "desktop/frame_context.hpp"

namespace zelvo::desktop {

void start_stats_worker(ConsoleApp& app, FrameContext& frame);
void start_weekly_worker(ConsoleApp& app, FrameContext& frame);
// For the item in `summary_item_id`.
void start_summary_worker(ConsoleApp& app, FrameContext& frame);
void start_techniques_worker(ConsoleApp& app, std::int64_t item_id, FrameContext& frame);

// The contents of the "⚙" menu: "Check for updates", a separator, "Themes".
void draw_settings_menu(ConsoleApp& app, FrameContext& frame);

}  // namespace zelvo::desktop
