#include "desktop/state/current_view.hpp"

#include <string>

#include "desktop/look/settings.hpp"

namespace zelvo::desktop {

void keep_view_current(ConsoleApp& app) {
  if (!app.read_only_stamp) return;
  // Stamped before opening: a change in between opens it once more later,
  // never too few times.
  DatabaseStamp now = database_stamp(app.db_path);
  if (now == *app.read_only_stamp) return;
  auto connection = open_without_trace(app.db_path);
  connection.exec("PRAGMA cache_size = -" + std::to_string(settings::kPageCacheKib));
  app.items.search.forget();
  app.db = db::CachedConnection(std::move(connection));
  app.read_only_stamp = std::move(now);
}

}  // namespace zelvo::desktop
