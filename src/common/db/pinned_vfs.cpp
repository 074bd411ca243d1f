#include "common/db/pinned_vfs.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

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

std::string refusal_of(const PinnedName& file, bool must_exist) {
  return platform::database_file_refusal(file.folder, file.name, file.name, must_exist);
}

// Before a WAL is used, its shared-memory index is made the same way: SQLite
// opens it by name, following links, and maps it.
std::string prepare_index(const PinnedName& wal, mode_t mode) {
  const PinnedName index{wal.folder, database_name_of(wal.name, 0) + "-shm"};
  create_without_following(index.folder, index.name, mode);
  return refusal_of(index, false);
}

int refuse(sqlite3_file* file, std::string reason) {
  if (file->pMethods != nullptr) file->pMethods->xClose(file);
  file->pMethods = nullptr;
  last_refusal = std::move(reason);
  return SQLITE_CANTOPEN;
}

int open_file(sqlite3_vfs* vfs, sqlite3_filename path, sqlite3_file* file, int flags,
              int* out_flags) {
  sqlite3_vfs* system = system_vfs(vfs);
  const auto pinned = split_pinned(path);
  constexpr int kChecked = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL;
  if (!pinned || (flags & kChecked) == 0)
    return system->xOpen(system, path, file, flags, out_flags);
  file->pMethods = nullptr;
  if (std::string before = refusal_of(*pinned, false); !before.empty()) {
    return refuse(file, std::move(before));
  }
  const mode_t mode = mode_for(*pinned, flags);
  if ((flags & SQLITE_OPEN_CREATE) != 0)
    create_without_following(pinned->folder, pinned->name, mode);
  if ((flags & SQLITE_OPEN_WAL) != 0) {
    if (std::string index = prepare_index(*pinned, mode); !index.empty()) {
      return refuse(file, std::move(index));
    }
  }
  const int status = system->xOpen(system, path, file, flags, out_flags);
  if (status != SQLITE_OK) return status;
  // What was opened is what was checked: another user's file put there
  // meanwhile is closed again before a byte of it is read.
  if (std::string after = refusal_of(*pinned, true); !after.empty()) {
    return refuse(file, std::move(after));
  }
  return SQLITE_OK;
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

}  // namespace zelvo::db
