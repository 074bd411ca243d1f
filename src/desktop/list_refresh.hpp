#pragma once
// Reloading the items and IOC tables of the state object from its own
// connection. Failures go to the status lines; the rows held stay.

#include "common/time/time_text.hpp"
#include "desktop/console_app.hpp"

namespace zelvo::desktop {

// The item count (0 when it fails, without a text of its own), then the
// recent items with `item_limit`: on success they replace `item_rows` and
// clear `status`, on failure `status` holds the error text. The search
// results are left alone.
void refresh_items(ConsoleApp& app, UtcTime now);

// The IOC rows with `ioc_limit`: on success they replace `ioc_rows` and clear
// `ioc_status`, on failure `ioc_status` holds the error text.
void refresh_ioc_list(ConsoleApp& app);

}  // namespace zelvo::desktop
