#include "common/platform/database_place.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "common/platform/detail/database_places.hpp"
#include "common/platform/detail/output_target.hpp"

namespace zelvo::platform {
namespace {

// Where the files of a database are reached through the folder held open.
constexpr char kDescriptorFolder[] = "/proc/self/fd";

// Whether others than its owner may add entries to the folder and only
// their owners (and the folder's) may remove them: a folder like /tmp, or
// one its group may write with the sticky bit (3775), where the kernel's
// protected_regular=2 refuses the files of a third user as in /tmp.
bool sticky_and_shared(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool trusted_database_owner(uid_t owner, const struct stat& folder) {
  if (owner == ::geteuid() || owner == folder.st_uid) return true;
  return owner == 0 && !sticky_and_shared(folder);
}

// "nobody (uid 65534)", or "uid 1234" for a user without a name.
std::string user_text(uid_t uid) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  const std::string number = "uid " + std::to_string(uid);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return std::string(found->pw_name) + " (" + number + ")";
  }
  return number;
}

std::string mode_text(mode_t mode) {
  std::string text(4, '0');
  mode &= 07777;
  for (std::size_t i = text.size(); i-- > 0; mode >>= 3)
    text[i] = static_cast<char>('0' + (mode & 7));
  return text;
}

// "(the file belongs to nobody (uid 65534); its folder belongs to root
// (uid 0) and has mode 1777)"
std::string owners_text(const struct stat& file, const struct stat& folder) {
  return "(the file belongs to " + user_text(file.st_uid) + "; its folder belongs to " +
         user_text(folder.st_uid) + " and has mode " + mode_text(folder.st_mode) + ")";
}

std::string untrusted_file_refusal(const std::string& shown, const struct stat& file,
                                   const struct stat& folder) {
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
    return shown + " belongs to another user than its folder's owner " + owners_text(file, folder) +
           ", so it is not used as a file of the database: have it removed or given to the "
           "folder's owner, or open a copy of the database kept in a folder of your own";
  }
  std::string why = shown + " belongs to another user and lies in a folder other users may write " +
                    owners_text(file, folder);
  if (sticky_and_shared(folder)) {
    why += "; in such a folder only your own files and those of the folder's owner are used";
  }
  return why +
         ", so it is not used as a file of the database: remove it if it is not the database's "
         "own, or keep the database in a folder that only its owner may write";
}

std::string linked_companion_refusal(const std::string& shown, const struct stat& file,
                                     const struct stat& folder) {
  return shown + " has " + std::to_string(file.st_nlink) + " hard links " +
         owners_text(file, folder) +
         ": SQLite never links a -wal, -shm or -journal file, so its other name may be any "
         "file, which the database's writes would change; remove " +
         shown + " when no program has the database open";
}

// The files are opened through /proc/self/fd/N: without /proc, SQLite
// would only say it cannot open the database file.
void require_descriptor_folder(const std::filesystem::path& path) {
  struct statfs system {};
  if (::statfs(kDescriptorFolder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC) return;
  throw std::system_error(ENOENT, std::generic_category(),
                          "cannot open " + path.string() +
                              ": /proc is not mounted, and the database's files are opened "
                              "through " +
                              kDescriptorFolder +
                              "; mount it (mount -t proc proc /proc) and run again");
}

}  // namespace

DatabasePlace place_database(const std::filesystem::path& path) {
  require_descriptor_folder(path);
  return detail::place_database(path);
}

namespace {

std::string not_regular_refusal(const std::string& shown) {
  return shown + " is not a regular file, so it holds no database; name a database file";
}

}  // namespace

std::string database_file_refusal(int folder, const std::string& name, const std::string& shown,
                                  DatabaseFile kind, bool must_exist) {
  struct stat entry {};
  if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT && !must_exist) return {};
    return shown + " changed while it was opened";
  }
  struct stat holder {};
  if (::fstat(folder, &holder) != 0) return shown + " changed while it was opened";
  if (S_ISLNK(entry.st_mode)) {
    const std::string refusal = detail::link_refusal(entry, holder);
    if (!refusal.empty()) {
      return "the symbolic link " + shown + " " + refusal + ", so it is not followed";
    }
    struct stat target {};
    if (::fstatat(folder, name.c_str(), &target, 0) != 0 || S_ISREG(target.st_mode)) return {};
    return not_regular_refusal(shown);
  }
  // A FIFO would hold the open until another program wrote to it.
  if (!S_ISREG(entry.st_mode)) return not_regular_refusal(shown);
  if (kind == DatabaseFile::companion && S_ISREG(entry.st_mode) && entry.st_nlink > 1) {
    return linked_companion_refusal(shown, entry, holder);
  }
  if (!trusted_database_owner(entry.st_uid, holder)) {
    return untrusted_file_refusal(shown, entry, holder);
  }
  return {};
}

}  // namespace zelvo::platform

namespace zelvo::platform {

bool names_database_file(const std::filesystem::path& path) {
  struct stat file {};
  if (::stat(path.c_str(), &file) == 0 && detail::is_database_file(file)) return true;
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  struct stat holder {};
  return ::stat(folder.c_str(), &holder) == 0 &&
         detail::is_database_name(holder, path.filename().string());
}

}  // namespace zelvo::platform
