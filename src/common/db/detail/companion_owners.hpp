#pragma once
// Internal to the file layer: which database each -wal, -shm and -journal
// file this process opened belongs to. SQLite names a database's companion
// files after the database's path, so when the database is removed or
// replaced while connections of this process still use it, the new file at
// the path would meet the old one's companions under its own names: its
// connections would read the other's pages as their own, and SQLite would
// map the other's shared-memory index anew and cut it short under the
// connections that use it. A companion is known by its device, inode and
// birth time, which no later file at the same inode shares; where the file
// system keeps no birth time, nothing is known and nothing is hidden.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zelvo::db::detail {

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  // Whether the file system told the birth time below.
  bool born_known = false;
  std::int64_t born_seconds = 0;
  std::uint32_t born_nanoseconds = 0;
  bool operator==(const FileId&) const = default;
};

// The file `name` in the folder `folder`, without following a link; none
// when nothing is there.
std::optional<FileId> file_id(int folder, const std::string& name);

// Records that `companion`, opened by a connection through the name at
// `key` (SQLite keeps one name per connection and companion), belongs to the
// database `database`.
void companion_opened(const void* key, const FileId& companion, const FileId& database);

// What was opened through `key`, forgotten.
std::optional<FileId> companion_forgotten(const void* key);

// Whether `companion` was opened in this process for another database than
// `database`, the one its name belongs to now. Never for a file whose birth
// time is not known.
bool belongs_to_another_database(const FileId& companion, const FileId& database);

}  // namespace zelvo::db::detail
