#include "common/db/sqlite_files.hpp"

#include <fcntl.h>

#include <cerrno>

#include "common/platform/posix_file.hpp"

namespace zelvo::db {
namespace {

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

bool take_reader_share(int fd) {
  if (!set_lock(fd, F_RDLCK, kPendingByte, 1)) return false;
  const bool shared = set_lock(fd, F_RDLCK, kSharedFirst, kSharedSize);
  set_lock(fd, F_UNLCK, kPendingByte, 1);
  return shared;
}

}  // namespace zelvo::db
