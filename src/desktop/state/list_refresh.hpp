#pragma once
// Reloading the items and IOC tables of the state object from its own
// connection, the keyword search, and the row-limit choice above either
// table. Failures go to the status lines; the rows held stay, except when a
// changed read-only database cannot be opened again (current_view.hpp): its
// old rows are then dropped. These run on the GUI thread and only on the
// analyst's actions, never while drawing.

#include <cstddef>
#include <span>

#include "common/time/time_text.hpp"
#include "desktop/jobs/job_poll.hpp"
#include "desktop/state/console_app.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

// The item count (0 when it fails, without a text of its own), then the
// recent items with `items.limit`: on success they replace `items.rows` and
// clear `status`, on failure `status` holds the error text. The search
// results are left alone; the search's index starts being rebuilt in the
// background when the database has changed since it was built.
void refresh_items(ConsoleApp& app, UtcTime now);

// The IOC rows with `iocs.limit`: on success they replace `iocs.rows` and clear
// `iocs.status`, on failure `iocs.status` holds the error text.
void refresh_ioc_list(ConsoleApp& app);

// The search with `items.search_query` and `items.limit`, through the state
// object's in-memory index when it is current (items.search). A blank query
// drops the results and shows `items.rows` again, querying nothing. Otherwise
// the hits replace `items.search_hits` and are shown; a failure shows "Search
// failed: {}" and drops the results.
void run_search(ConsoleApp& app);

// The search box's action: the search of run_search, answered at once from
// the index when it is current (or the database has no file); otherwise
// answered by a worker on a read-only connection of its own while the index
// is built, so the window keeps drawing. The hits arrive through poll_search.
// A new search replaces one still running; a blank query also drops it.
void start_search(ConsoleApp& app, FrameContext& frame);

// Takes a worker's search outcome: the hits replace `items.search_hits` and
// are shown, or "Search failed: {}" drops them.
PollResult poll_search(ConsoleApp& app);

// The row limits offered above each table, smallest first.
std::span<const std::size_t> row_limit_choices(bool ioc_view);

// Applies a row-limit click of the view shown, also for the limit already in
// force: the IOC view stores it in `iocs.limit` and reloads the IOC rows; the
// items view stores it in `items.limit` and re-runs the search while results
// are shown, else reloads the items.
void apply_row_limit(ConsoleApp& app, std::size_t limit, UtcTime now);

}  // namespace zelvo::desktop
