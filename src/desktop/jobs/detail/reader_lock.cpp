#include "desktop/jobs/detail/reader_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace zelvo::desktop::detail {
namespace {

// SQLite's lock bytes, the same in every version of its file format: a
// writer about to write takes the pending byte, then the shared range.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;

// Sets a lock of `type` on [start, start + length) of the open file's own
// locks; false when another holds a conflicting one.
bool set_lock(int fd, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  lock.l_pid = 0;
  while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return false;
    platform::throw_errno("cannot lock the database for reading");
  }
  return true;
}

}  // namespace

std::optional<ReaderLock> ReaderLock::take(const std::filesystem::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) platform::throw_errno("cannot open " + path.string() + " to lock it");
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0)
    platform::throw_errno("cannot read the state of " + path.string());
  // As SQLite does: the pending byte first, so that no new reader comes in
  // while a writer waits for the readers to leave.
  if (!set_lock(fd.get(), F_RDLCK, kPendingByte, 1)) return std::nullopt;
  const bool shared = set_lock(fd.get(), F_RDLCK, kSharedFirst, kSharedSize);
  set_lock(fd.get(), F_UNLCK, kPendingByte, 1);
  if (!shared) return std::nullopt;
  platform::FileState file;
  file.device = status.st_dev;
  file.inode = status.st_ino;
  return ReaderLock(std::move(fd), file);
}

}  // namespace zelvo::desktop::detail
