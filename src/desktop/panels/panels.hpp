#pragma once
// The window's two fixed panels: the top panel (the product header, the
// switch between the items and IOC views, the toolbar, and at the right end
// the menu row) and the central panel below it, which fills the rest of the window. Both
// are painted in the theme's panel colour and stay behind every window.

#include "desktop/state/console_app.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

// Names of the panels' windows, for the layers drawn above them.
inline constexpr const char* kTopPanel = "##top_panel";
inline constexpr const char* kCentralPanel = "##central_panel";

// The height the top panel takes: its rows (one, or two when the window is
// too narrow for the menu row beside the toolbar) and its margins.
float top_panel_height(const FrameContext& frame);

// Draws the top panel and performs the actions clicked in this frame.
void draw_top_panel(ConsoleApp& app, FrameContext& frame);

// Draws the central panel: the count line, and the table of the view shown
// with its status line and search bar or filter.
void draw_central_panel(ConsoleApp& app, FrameContext& frame);

}  // namespace zelvo::desktop
