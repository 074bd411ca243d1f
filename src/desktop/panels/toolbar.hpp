#pragma once
// The top row of the window: the product header, the switch between the
// items and IOC views, the eight toolbar buttons that start every job and
// export of the console, and at the right end the menu row (the "⚙" settings
// menu and the "?" About button). A button's action runs in the frame of its
// click, on the GUI thread.

#include "common/time/time_text.hpp"
#include "desktop/state/console_app.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

// The toolbar labels, in their order on the row.
inline constexpr const char* kRefreshLabel = "\u21BB Refresh";
inline constexpr const char* kIngestLabel = "\u2193 Ingest (yesterday)";
inline constexpr const char* kEnrichLabel = "Enrich IOCs";
inline constexpr const char* kStixLabel = "\u21E9 Export STIX";
inline constexpr const char* kYaraLabel = "\U0001F9EC Export YARA";
inline constexpr const char* kSnortLabel = "\U0001F6A8 Export SNORT";
inline constexpr const char* kStatsLabel = "\U0001F4CA Show Stats";
inline constexpr const char* kWeeklyLabel = "\U0001F4C5 Weekly Report";

// Beside the header while the database cannot be written.
inline constexpr const char* kReadOnlyMark = "read-only";

// "↻ Refresh": empties the search (query, results, results shown), then
// reloads the IOC rows in the IOC view, else the items with their count.
void refresh_view(ConsoleApp& app, UtcTime now);

// "📊 Show Stats": opens the statistics window afresh and starts its job.
void show_stats(ConsoleApp& app, FrameContext& frame);

// "📅 Weekly Report": opens the weekly report window afresh and starts its job.
void show_weekly_report(ConsoleApp& app, FrameContext& frame);

// Draws the row into the current window (the top panel) and performs the
// actions clicked in this frame.
void draw_toolbar_row(ConsoleApp& app, FrameContext& frame);

}  // namespace zelvo::desktop
