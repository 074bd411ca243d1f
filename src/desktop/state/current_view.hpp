#pragma once
// Reading through the console's own connection so that each read answers
// from the file as it is then, and as it stood at one moment. A database that
// cannot be written is read without trace (desktop/jobs/database_access.hpp):
// each read runs on a connection of its own, opened under the database's
// reader lock and closed when the read ends, and runs again on another when
// the file changed under it. `app.db` then holds no connection of the file,
// only an empty one that refuses writes. A writable database's own
// connection sees every change and is used as it is.

#include <functional>

#include "desktop/state/console_app.hpp"

namespace zelvo::desktop {

// Runs `read` on `app.db`, or for a read-only view on the read's own
// connection; `read` may then run more than once: it must leave the state
// object as its last run makes it. Throws the error of the open, or when the
// file kept changing; the caller then shows nothing of what it held.
void read_view(ConsoleApp& app, const std::function<void(db::CachedConnection&)>& read);

}  // namespace zelvo::desktop
