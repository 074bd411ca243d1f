#pragma once
// The items table: one striped row per item of `items.rows`, or per search
// result while results are shown, with the title as a link to the item's
// page, a Copy button for its URL, and the "View Summary" and "MITRE
// Techniques" buttons, whose clicks it reports rather than acts on.

#include <cstdint>
#include <optional>
#include <string_view>

#include "desktop/jobs/open_url.hpp"
#include "desktop/state/console_app.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

// The row buttons clicked in this frame, as item ids.
struct ItemsTableClicks {
  std::optional<std::int64_t> summary;
  std::optional<std::int64_t> techniques;
};

// The cells of one row, from an `ItemRow` or a `SearchHit`.
struct ItemCells {
  std::int64_t id = 0;
  std::string_view title;  // "(untitled)" for a search result without one
  std::string_view url;
  std::string_view confidence;
  std::string_view source;
  std::string_view published;  // a search result's stored published_at
};
ItemCells item_cells(const ItemRow& row);
ItemCells item_cells(const SearchHit& hit);

// Draws the table; a clicked title is opened with `open` (a failure is one
// line on standard error: "Open failed: {} (url={})").
ItemsTableClicks draw_items_table(const ConsoleApp& app, FrameContext& frame,
                                  const Opener& open = open_with_browser);

}  // namespace zelvo::desktop
