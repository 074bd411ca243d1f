#pragma once
// The IOC table: one striped row per loaded IOC row that passes the filter,
// with the indicator as a link to its VirusTotal report where it has one and
// the enrichment columns.

#include <string_view>

#include "desktop/jobs/open_url.hpp"
#include "desktop/state/console_app.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

// Draws the rows of `app.iocs.rows` that pass `filter` (an ioc_filter_key).
// A clicked link is opened with `open`; a failure is ignored.
void draw_ioc_table(const ConsoleApp& app, FrameContext& frame, std::string_view filter,
                    const Opener& open = open_with_browser);

}  // namespace zelvo::desktop
