#pragma once
// What this program knows of SQLite's own files beyond SQLite's API, in one
// place: the bytes of a database file and of its shared-memory index that
// SQLite locks, the same in every version of its file format. Nothing here
// reads or writes the files' bytes; only their locks are asked or taken.

#include <sys/types.h>

namespace zelvo::db {

// The database file's lock bytes: a writer about to write takes the pending
// byte, then the whole shared range for writing; each reader holds one byte
// of the shared range for reading.
inline constexpr off_t kPendingByte = 0x40000000;
inline constexpr off_t kSharedFirst = kPendingByte + 2;
inline constexpr off_t kSharedSize = 510;

// The shared-memory index (-shm) keeps its lock bytes from offset 120; every
// connection that uses the index holds a shared lock on the one after the
// eight of the log (the "dead man switch") for as long as it does.
inline constexpr off_t kIndexInUseByte = 120 + 8;

// Takes, on the database file open as `fd`, a reader's share of its lock as
// SQLite itself takes it: a read lock on the shared range, which SQLite's
// writers must lock for writing before they change the file in place, change
// its journal mode, or, closing the last connection, remove its write-ahead
// log. The pending byte is locked first and let go after, so no new reader
// comes in while a writer waits for the readers to leave. The lock belongs to
// the open file (not to the process): closing another descriptor of the same
// file does not take it away; closing `fd` lets it go. False while a writer
// holds or waits for the write lock; throws std::system_error when the file
// cannot be locked for another reason.
bool take_reader_share(int fd);

}  // namespace zelvo::db
