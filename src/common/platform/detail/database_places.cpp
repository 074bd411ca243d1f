/*
 * Keeps a process-wide list of the folders where databases were placed, each identified by device
 * and inode and holding the database base names placed in it. keep_database_folder registers a
 * folder or merges into the entry already kept for it. The two lookups test an entry against those
 * names with each SQLite suffix added: is_database_name matches by folder and name, and
 * is_database_file matches by device and inode. One mutex guards every access to the list.
 */
#include "common/platform/detail/database_places.hpp"

#include <fcntl.h>

#include <mutex>
#include <set>
#include <vector>

namespace zelvo::platform::detail {
namespace {

struct Place {
  UniqueFd folder;
  dev_t device = 0;
  ino_t inode = 0;
  std::set<std::string, std::less<>> names;
};

struct Places {
  std::mutex lock;
  std::vector<Place> kept;
};

Places& places() {
  static Places* instance = new Places;  // never destroyed: SQLite may use a folder to the end
  return *instance;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int keep_database_folder(UniqueFd folder, const std::string& name) {
  struct stat info {};
  if (::fstat(folder.get(), &info) != 0) throw_errno("cannot keep a database folder");
  Places& all = places();
  const std::lock_guard guard(all.lock);
  for (Place& place : all.kept) {
    // A folder already kept keeps its first descriptor, so the incoming one is not stored and
    // every name in that folder is reached through a single descriptor.
    if (place.device == info.st_dev && place.inode == info.st_ino) {
      place.names.insert(name);
      return place.folder.get();
    }
  }
  Place& place = all.kept.emplace_back();
  place.folder = std::move(folder);
  place.device = info.st_dev;
  place.inode = info.st_ino;
  place.names.insert(name);
  return place.folder.get();
}

bool is_database_name(const struct stat& folder, std::string_view name) {
  Places& all = places();
  const std::lock_guard guard(all.lock);
  for (const Place& place : all.kept) {
    if (place.device != folder.st_dev || place.inode != folder.st_ino) continue;
    for (const std::string_view suffix : kDatabaseSuffixes) {
      // For "ti.db-wal" and suffix "-wal", the prefix "ti.db" is looked up; the empty suffix
      // checks the name itself.
      if (name.size() < suffix.size() || !name.ends_with(suffix)) continue;
      if (place.names.contains(name.substr(0, name.size() - suffix.size()))) return true;
    }
  }
  return false;
}

bool is_database_file(const struct stat& file) {
  Places& all = places();
  const std::lock_guard guard(all.lock);
  for (const Place& place : all.kept) {
    for (const std::string& name : place.names) {
      for (const std::string_view suffix : kDatabaseSuffixes) {
        const std::string entry = name + std::string(suffix);
        struct stat found {};
        // A missing companion is simply skipped, and a link under such a name is compared as the
        // link itself, not its target.
        if (::fstatat(place.folder.get(), entry.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 &&
            same_file(found, file)) {
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace zelvo::platform::detail
