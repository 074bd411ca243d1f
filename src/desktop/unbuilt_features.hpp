#pragma once
// The launchers of the console's features that are not built yet: the
// weekly report window and the settings menu. The toolbar calls them where
// the built features will plug in; until then the report says on the status
// line that it is not available yet ("Weekly Report: not available yet"),
// and the menu shows its entries disabled.

#include "desktop/console_app.hpp"
#include "desktop/frame_context.hpp"

namespace zelvo::desktop {

void start_weekly_worker(ConsoleApp& app, FrameContext& frame);

// The contents of the "⚙" menu: "Check for updates", a separator, "Themes".
void draw_settings_menu(ConsoleApp& app, FrameContext& frame);

}  // namespace zelvo::desktop
