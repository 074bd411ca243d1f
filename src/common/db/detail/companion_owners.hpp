#pragma once
// Internal to the file layer: which database each -wal, -shm and -journal
// file this process opened belongs to. SQLite names a database's companion
// files after the database's path, so when the database is moved, removed
// or replaced while connections of this process still use it, its
// companions stay at the names while another file (or none) is at the path:
// a connection to the new file would read the other's log as its own, and
// SQLite would map the other's shared-memory index anew and cut it short
// under the connections that use it. The file layer refuses such an open
// (pinned_vfs.hpp); it never deletes or renames the files.
//
// A companion is known by its device, inode and birth time, which no later
// file at the same inode shares; where the file system keeps no birth time,
// nothing is known and nothing is refused. What a connection opened is known
// while it is open; once it closes on a database that was moved, its
// companions are known as left behind while they stay at the names.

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

// What was opened through `key`, forgotten: SQLite deletes the file.
std::optional<FileId> companion_forgotten(const void* key);

// The connection that opened a companion through `key` closes. When its
// database was moved, the companion is remembered as left behind by it.
void companion_released(const void* key, bool database_moved);

// Whose `companion` is, if another database's than `database` (the one at
// its name now; none when no file is there).
enum class OtherDatabase {
  none,    // not opened here for another database, or its birth time is unknown
  in_use,  // a connection of this process uses it for another database
  left,    // left behind by connections to another database that was moved
};
OtherDatabase other_database_of(const FileId& companion, const std::optional<FileId>& database);

// Whether another process uses the shared-memory index `name` in `folder`
// through SQLite: it holds the index's in-use byte. The lock is only asked
// about, through a descriptor closed again at once, and only while no
// connection of this process holds that index open: closing a descriptor
// drops every lock the process holds on the file. While one does, or when
// the answer cannot be had for certain, the index counts as used.
bool index_used_by_another_process(int folder, const std::string& name);

// The companion opened through `key` by a connection still open; none when
// nothing is.
std::optional<FileId> companion_of(const void* key);

// Whether another process holds the in-use byte of the shared-memory index
// `index`, as the system's table of locks (/proc/locks) tells: asked without
// opening the index, so safe while connections of this process hold it.
// Counts as held when the table cannot be read.
bool index_held_by_another_process(const FileId& index);

}  // namespace zelvo::db::detail
