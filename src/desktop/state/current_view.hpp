#pragma once
// Keeping the console's read-only connection true to its file. A database
// that cannot be written is opened without trace, which SQLite may do as an
// "immutable" file whose later changes it never sees; so before each read of
// the state object's connection (on Refresh, a table reload or a search) the
// file and its write-ahead journal are compared with their state when the
// connection was opened, and a changed database is opened again. A writable
// database's own connection sees every change and is left alone.

#include "desktop/state/console_app.hpp"

namespace zelvo::desktop {

// Opens `app.db` again, with a new `read_only_stamp`, when the database's
// stamp differs from it, and then drops the search's index, which was built
// from the old connection. Throws the error of the new open; the old
// connection then stays, and the caller answers nothing from it.
void keep_view_current(ConsoleApp& app);

}  // namespace zelvo::desktop
