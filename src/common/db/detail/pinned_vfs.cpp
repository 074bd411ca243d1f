#include "common/db/detail/pinned_vfs.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/core/pause.hpp"
#include "common/db/detail/companion_owners.hpp"
#include "common/platform/database_place.hpp"
#include "common/platform/posix_file.hpp"

namespace zelvo::db {
namespace {

constexpr std::string_view kFolderPrefix = "/proc/self/fd/";
constexpr char kVfsName[] = "zelvo-pinned";
// SQLite's mode for a new database; its companions take the database's.
constexpr mode_t kNewDatabaseMode = 0644;

thread_local std::string last_refusal;

sqlite3_vfs* system_vfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

// A name of the form "/proc/self/fd/N/NAME", split.
struct PinnedName {
  int folder = -1;
  std::string name;
};

std::optional<PinnedName> split_pinned(const char* path) {
  if (path == nullptr) return std::nullopt;
  std::string_view text = path;
  if (!text.starts_with(kFolderPrefix)) return std::nullopt;
  text.remove_prefix(kFolderPrefix.size());
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  int folder = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + slash, folder);
  if (error != std::errc() || end != text.data() + slash) return std::nullopt;
  const std::string_view name = text.substr(slash + 1);
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  return PinnedName{folder, std::string(name)};
}

int keep_name(sqlite3_vfs* vfs, const char* path, int size, char* out) {
  if (split_pinned(path)) {
    const std::size_t length = std::strlen(path);
    if (length + 1 > static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
    std::memcpy(out, path, length + 1);
    return SQLITE_OK;
  }
  return system_vfs(vfs)->xFullPathname(system_vfs(vfs), path, size, out);
}

// The database's name for one of its companion files.
std::string database_name_of(const std::string& name, int flags) {
  for (const std::string_view suffix : {"-wal", "-journal"}) {
    if ((flags & SQLITE_OPEN_MAIN_DB) == 0 && name.ends_with(suffix)) {
      return name.substr(0, name.size() - suffix.size());
    }
  }
  return name;
}

mode_t mode_for(const PinnedName& file, int flags) {
  struct stat database {};
  const std::string main = database_name_of(file.name, flags);
  if ((flags & SQLITE_OPEN_MAIN_DB) != 0 ||
      ::fstatat(file.folder, main.c_str(), &database, 0) != 0) {
    return kNewDatabaseMode;
  }
  return database.st_mode & 0777;
}

// Makes `name` in `folder` as a file of this user when nothing is there,
// without following a link another process put there meanwhile, so that
// SQLite (which creates its files by name, following links) opens this one.
void create_without_following(int folder, const std::string& name, mode_t mode) {
  const platform::UniqueFd made(
      ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  // Anything already there is judged below; a folder this user may not
  // write is left to SQLite.
  (void)made;
}

std::string refusal_of(const PinnedName& file, platform::DatabaseFile kind, bool must_exist) {
  return platform::database_file_refusal(file.folder, file.name, file.name, kind, must_exist);
}

platform::DatabaseFile kind_of(int flags) {
  return (flags & SQLITE_OPEN_MAIN_DB) != 0 ? platform::DatabaseFile::database
                                            : platform::DatabaseFile::companion;
}

// Before a WAL is used, its shared-memory index is made the same way: SQLite
// opens it by name, following links, and maps it.
std::string prepare_index(const PinnedName& wal, mode_t mode) {
  const PinnedName index{wal.folder, database_name_of(wal.name, 0) + "-shm"};
  create_without_following(index.folder, index.name, mode);
  return refusal_of(index, platform::DatabaseFile::companion, false);
}

// Whether `name` ends like the name of a -wal or -journal file.
bool is_journal_name(std::string_view name) {
  return name.ends_with("-wal") || name.ends_with("-journal");
}

bool file_moved(sqlite3_file* database) {
  int moved = 0;
  return database != nullptr && database->pMethods != nullptr &&
         database->pMethods->xFileControl(database, SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
         moved != 0;
}

// Whether the database whose -wal or -journal file SQLite names `companion`
// is no longer the file its name gives: moved, removed, or replaced by
// another. The companion files at its name may then be another database's
// (a database made at the same path, say), which this connection must never
// read, write or delete: they would mix two databases' pages, and in this
// process SQLite would map the other's shared-memory index anew and cut it
// short under the connections that use it.
bool database_has_moved(sqlite3_filename companion) {
  // SQLite names the database file object of a journal's name only for the
  // names it gives xOpen and xDelete of a -wal or -journal file.
  return file_moved(sqlite3_database_file_object(companion));
}

std::string moved_refusal(const PinnedName& companion, int flags) {
  return "the database " + database_name_of(companion.name, flags) +
         " was moved, removed or replaced since this connection opened it, so " + companion.name +
         " is another database's file; run again";
}

int refuse(sqlite3_file* file, std::string reason) {
  if (file->pMethods != nullptr) file->pMethods->xClose(file);
  file->pMethods = nullptr;
  last_refusal = std::move(reason);
  return SQLITE_CANTOPEN;
}

// The name under which a WAL's shared-memory index is known: a second key
// from the WAL's name, as SQLite opens the index itself by the database's.
const void* index_key(const char* wal) { return wal + 1; }

std::string index_name(const PinnedName& wal) { return database_name_of(wal.name, 0) + "-shm"; }

bool holds_bytes(int folder, const std::string& name) {
  struct stat file {};
  return ::fstatat(folder, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0 && file.st_size > 0;
}

// Whether a companion `name` that connections of this process left behind
// for a moved database still holds that database's state: a log or journal
// with content, or any while another process uses the moved database
// through the index at the name (its next commit writes the log again, and
// a database opened at the path would take that index and log for its own).
bool left_in_use(int folder, const std::string& database, const std::string& name) {
  return (!name.ends_with("-shm") && holds_bytes(folder, name)) ||
         detail::index_used_by_another_process(folder, database + "-shm");
}

// Those of the files `names` (companions of the database `database`) that
// belong to another database this process opened there: one its
// connections still use, or one they left behind that still holds its
// state (left_in_use).
// That database was moved, removed or replaced while in use; the file now at
// its name (if any) must not take them for its own, and they are never
// deleted.
std::vector<std::string> other_databases_files(int folder, const std::string& database,
                                               std::vector<std::string> names) {
  std::vector<std::string> found;
  const auto now = detail::file_id(folder, database);
  for (std::string& name : names) {
    const auto file = detail::file_id(folder, name);
    if (!file) continue;
    const detail::OtherDatabase other = detail::other_database_of(*file, now);
    if (other == detail::OtherDatabase::in_use ||
        (other == detail::OtherDatabase::left && left_in_use(folder, database, name))) {
      found.push_back(std::move(name));
    }
  }
  return found;
}

// The files another database of this process keeps at the names that the
// open of `file` (`flags`) would use: a database's log and index, which its
// first read opens, or the companion itself (with the index of a log).
std::vector<std::string> other_databases_files(const PinnedName& file, int flags) {
  const std::string database = database_name_of(file.name, flags);
  if ((flags & SQLITE_OPEN_MAIN_JOURNAL) != 0) {
    return other_databases_files(file.folder, database, {file.name});
  }
  return other_databases_files(file.folder, database, {database + "-wal", database + "-shm"});
}

std::string other_databases_refusal(const PinnedName& file, int flags) {
  const std::vector<std::string> others = other_databases_files(file, flags);
  if (others.empty()) return {};
  std::string names;
  for (const std::string& name : others) names += (names.empty() ? "" : ", ") + name;
  return "the database " + database_name_of(file.name, flags) +
         " was moved, removed or replaced during the run while this program still used it, and "
         "its files " +
         names + " are still at their names; run again once the run that used it has ended";
}

// A rollback journal lasts as long as its transaction. So the open of a
// -journal that a connection of this process still writes for another
// database (one moved or removed under it) waits, as a connection waits for
// a lock, for that transaction to end and its journal to go; only a
// journal still in use after that is refused.
constexpr int kJournalWaitMs = 5000;
constexpr int kJournalPollMs = 2;

// How long a moved database's log waits for another process to let it go
// before it is folded, and how often it looks.
constexpr int kFoldWaitMs = 5000;
constexpr int kFoldPollMs = 10;

bool journal_in_use_for_another(const PinnedName& journal) {
  const auto file = detail::file_id(journal.folder, journal.name);
  const auto database =
      detail::file_id(journal.folder, database_name_of(journal.name, SQLITE_OPEN_MAIN_JOURNAL));
  return file && detail::other_database_of(*file, database) == detail::OtherDatabase::in_use;
}

// Connections to two databases that were at one path in turn (one moved or
// removed, one made there) share the names of their -wal and -journal files,
// and their locks, taken on two different files, keep neither from the
// other's. So the file layer judges, opens and records a companion, and
// forgets and deletes one, in a turn no other connection of this process
// runs beside: what it judged still holds when it opens, and a file it
// forgets is gone before another connection judges the name.
std::mutex& companion_names_turn() {
  static auto* turn = new std::mutex;  // SQLite may open and delete to the very end
  return *turn;
}

// A "modeof" parameter names the file whose owner and mode a new database
// takes: SQLite reads it on every open and, when it is missing, says only
// "disk I/O error".
std::string mode_source_refusal(sqlite3_filename path, int flags) {
  if ((flags & SQLITE_OPEN_URI) == 0) return {};
  const char* source = sqlite3_uri_parameter(path, "modeof");
  struct stat file {};
  if (source == nullptr || ::stat(source, &file) == 0) return {};
  return std::string("the file ") + source + " that the URI parameter \"modeof\" names " +
         "cannot be read (" + std::strerror(errno) + "); name an existing file";
}

void remember_companions(const char* path, const PinnedName& companion, int flags) {
  const auto database = detail::file_id(companion.folder, database_name_of(companion.name, flags));
  const auto file = detail::file_id(companion.folder, companion.name);
  if (!database || !file) return;
  detail::companion_opened(path, *file, *database);
  if ((flags & SQLITE_OPEN_WAL) == 0) return;
  if (const auto index = detail::file_id(companion.folder, index_name(companion))) {
    detail::companion_opened(index_key(path), *index, *database);
  }
}

// Forgets what was opened through `path`, a log's index with the log; what
// `path` itself was, if anything.
std::optional<detail::FileId> forget_companions(const char* path, bool log) {
  std::optional<detail::FileId> opened = detail::companion_forgotten(path);
  if (log) detail::companion_forgotten(index_key(path));
  return opened;
}

// The open of `file`, judged and done within the turn. None when the name is
// a journal another database's transaction still writes, and `may_wait`:
// the caller tries again after a pause, outside the turn.
std::optional<int> open_in_turn(sqlite3_vfs* system, sqlite3_filename path,
                                const PinnedName& pinned, sqlite3_file* file, int flags,
                                int* out_flags, bool may_wait) {
  const bool journal = (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) != 0;
  if (journal && database_has_moved(path)) return refuse(file, moved_refusal(pinned, flags));
  if (std::string others = other_databases_refusal(pinned, flags); !others.empty()) {
    const bool waits =
        (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0 && journal_in_use_for_another(pinned);
    if (waits && may_wait) return std::nullopt;
    return refuse(file, std::move(others));
  }
  if (!journal) {
    if (std::string source = mode_source_refusal(path, flags); !source.empty()) {
      return refuse(file, std::move(source));
    }
  }
  if (std::string before = refusal_of(pinned, kind_of(flags), false); !before.empty()) {
    return refuse(file, std::move(before));
  }
  const mode_t mode = mode_for(pinned, flags);
  if ((flags & SQLITE_OPEN_CREATE) != 0) create_without_following(pinned.folder, pinned.name, mode);
  if ((flags & SQLITE_OPEN_WAL) != 0) {
    if (std::string index = prepare_index(pinned, mode); !index.empty()) {
      return refuse(file, std::move(index));
    }
  }
  const int status = system->xOpen(system, path, file, flags, out_flags);
  if (status != SQLITE_OK) return status;
  if (journal) {
    remember_companions(path, pinned, flags);
    // Moved by another program between the judgement and the open: the
    // file opened may be the next database's.
    if (database_has_moved(path)) {
      forget_companions(path, (flags & SQLITE_OPEN_WAL) != 0);
      return refuse(file, moved_refusal(pinned, flags));
    }
  }
  // The name is judged again once SQLite has opened it: a file another user
  // put there between the first judgement and the open is closed again
  // before a byte of it is read.
  if (std::string after = refusal_of(pinned, kind_of(flags), true); !after.empty()) {
    return refuse(file, std::move(after));
  }
  return SQLITE_OK;
}

int open_file(sqlite3_vfs* vfs, sqlite3_filename path, sqlite3_file* file, int flags,
              int* out_flags) {
  sqlite3_vfs* system = system_vfs(vfs);
  const auto pinned = split_pinned(path);
  constexpr int kChecked = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL;
  if (!pinned || (flags & kChecked) == 0)
    return system->xOpen(system, path, file, flags, out_flags);
  file->pMethods = nullptr;
  for (int waited_ms = 0;; waited_ms += kJournalPollMs) {
    {
      const std::lock_guard turn(companion_names_turn());
      const bool may_wait = waited_ms < kJournalWaitMs;
      if (const auto status = open_in_turn(system, path, *pinned, file, flags, out_flags, may_wait))
        return *status;
    }
    pause_for_real(std::chrono::milliseconds(kJournalPollMs));
  }
}

// A connection whose database moved deletes a -wal or -journal file only
// when it is the one it opened itself: the file at the name may be the new
// database's, whose journal it would take away mid-transaction.
int delete_file(sqlite3_vfs* vfs, const char* path, int sync_folder) {
  sqlite3_vfs* system = system_vfs(vfs);
  const auto pinned = split_pinned(path);
  const std::lock_guard turn(companion_names_turn());
  if (pinned && is_journal_name(pinned->name)) {
    const auto opened = forget_companions(path, pinned->name.ends_with("-wal"));
    if (database_has_moved(path)) {
      const auto now = detail::file_id(pinned->folder, pinned->name);
      if (!opened || !now || !(*now == *opened)) return SQLITE_OK;
    }
  }
  return system->xDelete(system, path, sync_folder);
}

// A -wal or -journal file at the name that belongs to another database of
// this process (see other_databases_files) is not there for this one: a
// connection never takes its journal for a hot one of its own to roll back.
int access_file(sqlite3_vfs* vfs, const char* path, int flags, int* result) {
  sqlite3_vfs* system = system_vfs(vfs);
  const auto pinned = split_pinned(path);
  const std::lock_guard turn(companion_names_turn());
  if (pinned && flags == SQLITE_ACCESS_EXISTS && is_journal_name(pinned->name) &&
      !other_databases_files(pinned->folder, database_name_of(pinned->name, 0), {pinned->name})
           .empty()) {
    *result = 0;
    return SQLITE_OK;
  }
  return system->xAccess(system, path, flags, result);
}

sqlite3_vfs* register_pinned_vfs() {
  static sqlite3_vfs vfs = [] {
    sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
    sqlite3_vfs copy = *system;
    copy.zName = kVfsName;
    copy.pAppData = system;
    copy.pNext = nullptr;
    copy.xFullPathname = keep_name;
    copy.xOpen = open_file;
    copy.xDelete = delete_file;
    copy.xAccess = access_file;
    return copy;
  }();
  static const int registered = sqlite3_vfs_register(&vfs, 0);
  (void)registered;
  return &vfs;
}

}  // namespace

const char* pinned_vfs_name() { return register_pinned_vfs()->zName; }

std::string pinned_file_name(int folder, const std::string& name) {
  return std::string(kFolderPrefix) + std::to_string(folder) + "/" + name;
}

std::string take_pinned_refusal() { return std::exchange(last_refusal, {}); }

bool database_file_moved(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK) return false;
  return file_moved(file);
}

void fold_moved_log(sqlite3* db) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  const char* database = sqlite3_db_filename(db, "main");
  const char* wal = database == nullptr ? nullptr : sqlite3_filename_wal(database);
  const auto index = wal == nullptr ? std::nullopt : detail::companion_of(index_key(wal));
  if (!index) return;  // no log open: nothing to fold
  // One wait per log: the other connections to it let go without another.
  static std::mutex given_up_turn;
  static std::optional<detail::FileId> given_up;
  const auto waited_for_before = [&] {
    const std::lock_guard turn(given_up_turn);
    return given_up == index;
  };
  for (int waited_ms = 0; detail::index_held_by_another_process(*index); waited_ms += kFoldPollMs) {
    if (waited_ms >= kFoldWaitMs || waited_for_before()) {
      const std::lock_guard turn(given_up_turn);
      given_up = index;
      return;
    }
    pause_for_real(std::chrono::milliseconds(kFoldPollMs));
  }
  sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void release_companions(sqlite3* db, bool moved) {
  const char* database = sqlite3_db_filename(db, "main");
  if (database == nullptr || *database == '\0' || !split_pinned(database)) return;
  // The names SQLite gave xOpen for this connection's log and journal.
  const char* wal = sqlite3_filename_wal(database);
  const char* journal = sqlite3_filename_journal(database);
  if (wal != nullptr) {
    detail::companion_released(wal, moved);
    detail::companion_released(index_key(wal), moved);
  }
  if (journal != nullptr) detail::companion_released(journal, moved);
}

}  // namespace zelvo::db
