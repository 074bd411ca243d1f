#pragma once
// The contents of the central panel: the count line with its row limits,
// then in the items view the status line, the search bar and the items
// table, in the IOC view the IOC status line, the filter and the IOC table.
// Drawing reads only the lists in the state object; the clicks of this frame
// run the refreshers of list_refresh and the row buttons' jobs.

#include <string>

#include "desktop/state/console_app.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

// "Showing {n} IOCs" (rows before the filter); "Showing {n} of {n} items"
// with the number of search results while they are shown; otherwise
// "Showing {rows} of {total} items".
std::string count_line(const ConsoleApp& app);

// Draws the contents into the current window (the central panel).
void draw_central_contents(ConsoleApp& app, FrameContext& frame);

}  // namespace zelvo::desktop
