#pragma once
// Internal to the platform layer: the folders this process opened databases
// in, each held open (O_PATH) for the rest of the process so that the
// database and the files SQLite keeps beside it (its journal, its WAL and
// its shared-memory index) are always reached through the folder that was
// checked, and so that no output replaces any of them.

#include <sys/stat.h>

#include <array>
#include <string>
#include <string_view>

#include "common/platform/posix_file.hpp"

namespace zelvo::platform::detail {

// The names SQLite uses for a database: its own and its companions'.
inline constexpr std::array<std::string_view, 4> kDatabaseSuffixes = {"", "-wal", "-shm",
                                                                      "-journal"};

// Keeps `folder` as the folder of the database `name` and returns the
// descriptor kept for it: `folder` itself, or the one kept earlier for the
// same folder (same device and inode), which then stays the only one.
int keep_database_folder(UniqueFd folder, const std::string& name);

// Whether `name` in the folder `folder` is one of the names of a database of
// this process.
bool is_database_name(const struct stat& folder, std::string_view name);

// Whether `file` is now one of the files of a database of this process (the
// same device and inode), whatever it is named.
bool is_database_file(const struct stat& file);

}  // namespace zelvo::platform::detail
