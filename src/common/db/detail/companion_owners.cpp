#include "common/db/detail/companion_owners.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "common/db/sqlite_files.hpp"

namespace zelvo::db::detail {
namespace {

struct Owned {
  FileId companion;
  FileId database;
};

// Connections that ended leave their names behind; past this many, the
// oldest knowledge goes (what is forgotten is then no longer refused).
constexpr std::size_t kMostKept = 4096;

struct Owners {
  std::mutex lock;
  std::map<const void*, Owned> by_key;  // opened by a connection still open
  std::vector<Owned> left;              // left behind by a moved database's connections
};

Owners& owners() {
  static auto* instance = new Owners;  // SQLite may open and delete to the very end
  return *instance;
}

void forget_left(Owners& all, const FileId& companion) {
  std::erase_if(all.left, [&](const Owned& owned) { return owned.companion == companion; });
}

bool same_file(const FileId& one, const FileId& other) {
  return one.device == other.device && one.inode == other.inode;
}

// Whether a process other than this one holds the in-use byte of the index
// `index`, asked through the descriptor `file` of it.
bool in_use_byte_held(int file, const FileId& index) {
  struct stat opened {};
  if (::fstat(file, &opened) != 0 || opened.st_dev != index.device ||
      opened.st_ino != index.inode) {
    return true;
  }
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kIndexInUseByte;
  probe.l_len = 1;
  return ::fcntl(file, F_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
}

// Whether one line of /proc/locks ("1: POSIX ADVISORY READ 4242 08:02:1311 128 128")
// is a lock another process holds over the in-use byte of the file whose
// inode is `inode`. A waiter's line ("1: -> POSIX ...") holds nothing. The
// device is not compared: the table names it as the file system below an
// overlay does, which stat() may not.
bool holds_in_use_byte(const std::string& line, ino_t inode) {
  std::istringstream fields(line);
  std::string number, kind, advisory, mode, pid, file, start, end;
  if (!(fields >> number >> kind) || kind == "->" || kind != "POSIX") return false;
  if (!(fields >> advisory >> mode >> pid >> file >> start >> end)) return false;
  if (pid == std::to_string(::getpid())) return false;
  const std::size_t colon = file.rfind(':');
  if (colon == std::string::npos || file.substr(colon + 1) != std::to_string(inode)) return false;
  try {
    return std::stoll(start) <= kIndexInUseByte &&
           (end == "EOF" || std::stoll(end) >= kIndexInUseByte);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::optional<FileId> companion_of(const void* key) {
  Owners& all = owners();
  const std::lock_guard guard(all.lock);
  const auto found = all.by_key.find(key);
  if (found == all.by_key.end()) return std::nullopt;
  return found->second.companion;
}

bool index_held_by_another_process(const FileId& index) {
  std::ifstream locks("/proc/locks");
  if (!locks) return true;
  for (std::string line; std::getline(locks, line);) {
    if (holds_in_use_byte(line, index.inode)) return true;
  }
  return false;
}

std::optional<FileId> file_id(int folder, const std::string& name) {
  struct statx found {};
  if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &found) != 0) {
    return std::nullopt;
  }
  const bool born_known = (found.stx_mask & STATX_BTIME) != 0;
  return FileId{.device = makedev(found.stx_dev_major, found.stx_dev_minor),
                .inode = found.stx_ino,
                .born_known = born_known,
                .born_seconds = born_known ? found.stx_btime.tv_sec : 0,
                .born_nanoseconds = born_known ? found.stx_btime.tv_nsec : 0};
}

void companion_opened(const void* key, const FileId& companion, const FileId& database) {
  Owners& all = owners();
  const std::lock_guard guard(all.lock);
  if (all.by_key.size() >= kMostKept && !all.by_key.contains(key)) all.by_key.clear();
  all.by_key[key] = Owned{companion, database};
  forget_left(all, companion);
}

std::optional<FileId> companion_forgotten(const void* key) {
  Owners& all = owners();
  const std::lock_guard guard(all.lock);
  const auto found = all.by_key.find(key);
  if (found == all.by_key.end()) return std::nullopt;
  FileId companion = found->second.companion;
  all.by_key.erase(found);
  forget_left(all, companion);
  return companion;
}

void companion_released(const void* key, bool database_moved) {
  Owners& all = owners();
  const std::lock_guard guard(all.lock);
  const auto found = all.by_key.find(key);
  if (found == all.by_key.end()) return;
  if (database_moved) {
    if (all.left.size() >= kMostKept) all.left.clear();
    all.left.push_back(found->second);
  }
  all.by_key.erase(found);
}

OtherDatabase other_database_of(const FileId& companion, const std::optional<FileId>& database) {
  if (!companion.born_known) return OtherDatabase::none;
  const auto another = [&](const Owned& owned) {
    return owned.companion == companion && (!database || !(owned.database == *database));
  };
  Owners& all = owners();
  const std::lock_guard guard(all.lock);
  for (const auto& [key, owned] : all.by_key) {
    if (another(owned)) return OtherDatabase::in_use;
  }
  for (const Owned& owned : all.left) {
    if (another(owned)) return OtherDatabase::left;
  }
  return OtherDatabase::none;
}

bool index_used_by_another_process(int folder, const std::string& name) {
  Owners& all = owners();
  // Held while the descriptor is open, so that no connection of this
  // process opens the index (each is known here first) until it is closed.
  const std::lock_guard guard(all.lock);
  const auto index = file_id(folder, name);
  if (!index) return false;
  for (const auto& [key, owned] : all.by_key) {
    if (same_file(owned.companion, *index)) return true;
  }
  const int file = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (file < 0) return errno != ENOENT;
  const bool held = in_use_byte_held(file, *index);
  ::close(file);
  return held;
}

}  // namespace zelvo::db::detail
