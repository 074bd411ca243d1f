#include "common/db/detail/companion_owners.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <map>
#include <mutex>
#include <utility>

namespace zelvo::db::detail {
namespace {

struct Owned {
  FileId companion;
  FileId database;
};

// Connections that ended leave their names behind; past this many, the
// oldest knowledge goes (what is forgotten is then no longer hidden).
constexpr std::size_t kMostKept = 4096;

struct Owners {
  std::mutex lock;
  std::map<const void*, Owned> by_key;
};

Owners& owners() {
  static auto* instance = new Owners;  // SQLite may open and delete to the very end
  return *instance;
}

}  // namespace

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
}

std::optional<FileId> companion_forgotten(const void* key) {
  Owners& all = owners();
  const std::lock_guard guard(all.lock);
  const auto found = all.by_key.find(key);
  if (found == all.by_key.end()) return std::nullopt;
  FileId companion = found->second.companion;
  all.by_key.erase(found);
  return companion;
}

bool belongs_to_another_database(const FileId& companion, const FileId& database) {
  Owners& all = owners();
  const std::lock_guard guard(all.lock);
  for (const auto& [key, owned] : all.by_key) {
    if (companion.born_known && owned.companion == companion && !(owned.database == database)) {
      return true;
    }
  }
  return false;
}

}  // namespace zelvo::db::detail
