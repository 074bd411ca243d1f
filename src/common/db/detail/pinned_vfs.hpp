#pragma once
// The SQLite file layer through which every database file is opened: the
// system's own, except that a database named through the folder it was
// checked in ("/proc/self/fd/N/NAME", common/platform/database_place.hpp)
// keeps that name, where SQLite would read the folder link back as a path,
// and that each file of it (the database, its journal, its WAL and its
// shared-memory index) is created through that folder without following a
// link, and refused when the rule of the database path refuses it.
//
// It never deletes or renames a file but through SQLite's own steps. A
// database moved, removed or replaced while in use is reported, never
// repaired: a connection whose database is no longer the file its name
// gives opens no -wal or -journal file at the names (they may be another
// database's now) and deletes none but the one it opened. While the -wal
// or -shm at a path belongs to another database of this process (one its
// connections still use, or one they left behind while its log holds frames
// or another process still holds its shared-memory index), no connection
// opens the path; while such a -journal is there, none takes it for a hot
// journal of its own, and one that would write a journal there waits, as
// for a lock, for that transaction to end before it is refused. The refusal says the
// database was moved, removed or replaced during the run. A "modeof"
// parameter naming a missing file is refused with its name.

#include <string>

struct sqlite3;

namespace zelvo::db {

// The name of the file layer, registered on first use.
const char* pinned_vfs_name();

// The name under which the database `name` in the folder open as `folder`
// is opened.
std::string pinned_file_name(int folder, const std::string& name);

// Why the last open through the file layer on this thread was refused; empty
// when it was not. Taken once: the next call returns empty.
std::string take_pinned_refusal();

// Whether the main database file `db` has open is no longer the file its
// name gives (SQLite's SQLITE_FCNTL_HAS_MOVED); false for one in memory.
bool database_file_moved(sqlite3* db);

// Folds the log of the moved database `db` has open into that file and
// empties it, through `db`, so that nothing is left at the old names for a
// file there later to take for its own; and keeps SQLite's close from
// deleting anything at those names. While another process uses the log
// (it may be a connection to the file now at the path, which SQLite's own
// documentation counts as corrupting), it waits for it as for a lock, and
// folds nothing when it does not go: that program folds its log when it
// closes, and no connection of this one opens the path meanwhile.
void fold_moved_log(sqlite3* db);

// Before SQLite closes `db`: what it opened is no longer in use; when its
// database `moved`, its log and journal are known as left behind at their
// names while they stay there.
void release_companions(sqlite3* db, bool moved);

}  // namespace zelvo::db
