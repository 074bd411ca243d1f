#pragma once
// Where the program's database is opened, under the same rule as the files
// it writes (atomic_file.hpp): the path is walked one component at a time
// from an open folder, and a link is followed only when it belongs to this
// user or root and lies in a folder of this user or root that no other user
// may write. The folder the walk ends on stays open for the rest of the
// process, and the database and its companion files are opened only through
// it ("/proc/self/fd/N/NAME"), so a folder swapped for a link after the walk
// cannot redirect them. No output ever replaces one of them.
//
// The files of the database (the database, its -wal, -shm and -journal) are
// trusted as the kernel's rules for shared folders trust files: one that
// belongs to this user, to root or to the owner of the folder it lies in (who
// may replace anything there anyway); in a folder others may write that has
// the sticky bit (1777, or 3775 for its group, as the kernel's
// protected_regular=2 has it), only one of this user or of the folder's
// owner. A
// companion file with more than one hard link is refused whoever owns it:
// SQLite never makes one so, and its other name may be any file. So a
// service account's database in the account's own folder may be read by
// anyone its modes let read it, while the account writes beside it.
//
//   const DatabasePlace place = place_database("data/ti.db");
//   ... open "/proc/self/fd/" + place.folder + "/" + place.name ...
//   if (auto why = database_file_refusal(place.folder, "ti.db-wal", shown,
//                                        DatabaseFile::companion, true); !why.empty())

#include <filesystem>
#include <string>

namespace zelvo::platform {

// Where a database is opened: the folder that holds it, held open for the
// rest of the process, and its name there.
struct DatabasePlace {
  int folder = -1;
  std::string name;
};

// Throws std::system_error: "cannot open ", the path and the reason (EACCES)
// for a refusal; "unable to open database file: " and the path for any
// other failure of the walk; "cannot open ", the path and what to do when
// /proc, through which the files are opened, is not mounted (ENOENT).
DatabasePlace place_database(const std::filesystem::path& path);

// The database itself, or one of the files SQLite keeps beside it.
enum class DatabaseFile { database, companion };

// Why the entry `name` of the database folder `folder` (shown as `shown`)
// may not be opened as a file of the database; empty when it may. A missing
// entry is refused only when it `must_exist`. A refusal names the file, its
// owner and the folder's owner and mode, and says what to do.
std::string database_file_refusal(int folder, const std::string& name, const std::string& shown,
                                  DatabaseFile kind, bool must_exist);

// Whether `path` names one of the files of a database this process opened
// (the database, its -wal, -shm or -journal): by what it is (device and
// inode, a link followed), or, for a file not there yet, by its name in the
// database's folder.
bool names_database_file(const std::filesystem::path& path);

}  // namespace zelvo::platform
