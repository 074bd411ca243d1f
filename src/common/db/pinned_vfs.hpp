#pragma once
// The SQLite file layer through which every database file is opened: the
// system's own, except that a database named through the folder it was
// checked in ("/proc/self/fd/N/NAME", common/platform/database_place.hpp)
// keeps that name, where SQLite would read the folder link back as a path,
// and that each file of it (the database, its journal, its WAL and its
// shared-memory index) is created through that folder without following a
// link, and refused when the rule of the database path refuses it. A
// connection whose database is no longer the file its name gives (removed,
// or replaced by another) opens and deletes no -wal or -journal file: those
// names belong to the database now at the path.

#include <string>

namespace zelvo::db {

// The name of the file layer, registered on first use.
const char* pinned_vfs_name();

// The name under which the database `name` in the folder open as `folder`
// is opened.
std::string pinned_file_name(int folder, const std::string& name);

// Why the last open through the file layer on this thread was refused; empty
// when it was not. Taken once: the next call returns empty.
std::string take_pinned_refusal();

}  // namespace zelvo::db
