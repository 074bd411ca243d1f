#include "desktop/state/current_view.hpp"

namespace zelvo::desktop {

void read_view(ConsoleApp& app, const std::function<void(db::CachedConnection&)>& read) {
  if (!app.read_only) return read(app.db);
  read_without_trace(app.db_path, [&](db::Connection& connection) {
    // The read's connection closes with the read: no connection of this
    // process may hold the file between reads (database_access.hpp).
    db::CachedConnection db(std::move(connection));
    read(db);
  });
}

}  // namespace zelvo::desktop
