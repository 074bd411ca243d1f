#pragma once
// Where the program's database is opened, under the same rule as the files
// it writes (atomic_file.hpp): the path is walked one component at a time
// from an open folder, a link is followed only when it belongs to this user
// or root and lies in a folder of this user or root that no other user may
// write, and in a folder other users may write (one of another user, or one
// its group or others may write) a database, -wal, -shm or -journal file of
// another user is refused. The folder the walk ends on stays open for the
// rest of the process, and the database and its companion files are opened
// only through it ("/proc/self/fd/N/NAME"), so a folder swapped for a link
// after the walk cannot redirect them. No output ever replaces one of them.
//
//   const DatabasePlace place = place_database("data/ti.db");
//   ... open "/proc/self/fd/" + place.folder + "/" + place.name ...
//   if (auto why = database_file_refusal(place.folder, "ti.db-wal", shown, true); !why.empty())

#include <filesystem>
#include <string>

#include "common/platform/detail/output_target.hpp"

namespace zelvo::platform {

using detail::DatabasePlace;

// Throws std::system_error: "cannot open ", the path and the reason (EACCES)
// for a refusal; "unable to open database file: " and the path for any
// other failure of the walk.
DatabasePlace place_database(const std::filesystem::path& path);

// Why the entry `name` of the database folder `folder` (shown as `shown`)
// may not be opened as a file of the database; empty when it may. A missing
// entry is refused only when it `must_exist`.
std::string database_file_refusal(int folder, const std::string& name, const std::string& shown,
                                  bool must_exist);

}  // namespace zelvo::platform
