/*
 * Reloads the item count, the recent items and the IOC rows through the state object's database
 * handle, catching each std::exception so that a failed query keeps the rows already held.
 */
#include "desktop/list_refresh.hpp"

#include <exception>

namespace zelvo::desktop {

void refresh_items(ConsoleApp& app, UtcTime now) {
  try {
    app.total_items = count_items(app.db);
  } catch (const std::exception&) {
    // A failed count shows as 0 but sets no status, so a successful items query below can still
    // clear `status`.
    app.total_items = 0;
  }
  try {
    app.item_rows = load_recent_items(app.db, static_cast<std::int64_t>(app.item_limit), now);
    app.status.reset();
  } catch (const std::exception& error) {
    app.status = error.what();
  }
}

void refresh_ioc_list(ConsoleApp& app) {
  try {
    app.ioc_rows = load_ioc_enrichment(app.db, static_cast<std::int64_t>(app.ioc_limit));
    app.ioc_status.reset();
  } catch (const std::exception& error) {
    app.ioc_status = error.what();
  }
}

}  // namespace zelvo::desktop
