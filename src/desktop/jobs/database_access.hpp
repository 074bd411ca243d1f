#pragma once
// How the console and its workers read the database when it may not be
// written. A database the user cannot write is read in a way that leaves no
// file beside it: SQLite's write-ahead journal would otherwise create its
// "-wal" and "-shm" files even for a reader, and root may create them beside
// a file marked read-only.
//
// Each read runs on a fresh connection, closed when the read ends, while this
// process holds the database's reader lock (detail/reader_lock.hpp), and one
// read at a time in this process: SQLite's read-only reader of a log whose
// index this user may not write answers torn pages ("database disk image is
// malformed") while another connection of the same process holds the same
// file, even one left idle. The reader lock keeps every SQLite
// writer from changing the file outside its write-ahead log, from changing
// its journal mode and from removing its log or index:
// - where the log and its index both lie beside the database, the read goes
//   through SQLite's own read-only connection ("mode=ro"), whose locks keep
//   each statement on one committed state, and which then creates nothing;
// - where a rollback journal lies beside the database (a writer's
//   transaction in progress, or the journal of one that died, whose pages
//   may already be in the file), the same: SQLite's own read-only connection
//   reads the committed state, or refuses while only a rollback would give
//   it, and the view says the owner's last write did not finish. The reader
//   lock is let go before that read: SQLite's reader waits while a writer
//   waits to commit, and that writer would wait on the lock;
// - otherwise SQLite could only read by creating them, so the file is read
//   as "immutable", without SQLite's locks. A writer can then change the
//   file only by checkpointing a log that it opened beside the database,
//   creating the log or its index, which stay there while the lock is held.
//   So the read's answer holds when the same companions lie beside the
//   database after it as before, and the path still names the locked file;
//   otherwise the answer is dropped and the read runs again on a fresh
//   connection. The file's size and times prove nothing here: a write in
//   the same tick of the clock leaves them as they were.
// The bytes of the database and of its companions are never read here.
//
//   if (auto why = platform::why_not_writable(path)) app.read_only = *why;
//   read_database(path, [&](db::Connection& connection) { rows = load(connection); });

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/db/database.hpp"
#include "common/platform/posix_file.hpp"
#include "desktop/jobs/detail/reader_lock.hpp"

namespace zelvo::desktop {

// One read of a database this process may not write: the reader lock, and
// the URI that opens the database for that read.
class TracelessRead {
 public:
  // Takes the reader lock, waiting up to a few seconds while a writer holds
  // the file (then "database is locked"), and chooses the URI. Throws when
  // the file cannot be opened or locked.
  explicit TracelessRead(const std::filesystem::path& path);

  // "mode=ro" where the log and its index, or a rollback journal, lie
  // beside the database, else "immutable=1".
  const std::string& uri() const { return uri_; }
  bool immutable() const { return immutable_; }

  // After the read: whether its answer holds (see above). Always true for a
  // "mode=ro" read.
  bool answer_holds() const;

  // After the read: whether the companions beside the database, or the file
  // the path names, changed since the read began. A read that failed then
  // may have failed for that alone.
  bool changed_since() const;

  // Whether a rollback journal lay beside the database when the read began.
  bool met_journal() const { return before_.journal; }

 private:
  struct Companions {
    bool log = false;
    bool index = false;
    bool journal = false;
    bool operator==(const Companions&) const = default;
  };
  static Companions companions_of(const std::filesystem::path& path);
  bool names_read_file() const;

  std::filesystem::path path_;
  std::optional<detail::ReaderLock> lock_;
  platform::FileState file_;  // the file locked when the read began
  Companions before_;
  bool immutable_ = true;
  std::string uri_;
};

// Runs `read` on a fresh read-only connection of `path` (a TracelessRead),
// in one read transaction where it reads through SQLite's locks, and again
// on another while its answer does not hold or it failed on a file that
// changed under it; throws "the database
// kept changing while it was read" when it never holds in a few tries, else
// the open's or the last read's error. The connection is `read`'s to keep
// only for the read: an "immutable" one would answer later reads from the
// file as it was.
void read_without_trace(const std::filesystem::path& path,
                        const std::function<void(db::Connection&)>& read);

// read_without_trace where this process may not write `path`; otherwise
// `read` on a plain read-only connection, SQLite's own locks keeping it
// current.
void read_database(const std::filesystem::path& path,
                   const std::function<void(db::Connection&)>& read);

// A connection of no file that refuses every write: what the console holds
// for a database it reads only through the calls above, so that a write
// tried through it fails as one on the read-only file would.
db::Connection refusing_connection();

}  // namespace zelvo::desktop
