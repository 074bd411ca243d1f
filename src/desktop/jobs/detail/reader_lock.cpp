/*
 * Takes a reader's share of a database file's lock: opens the file without blocking, rejects
 * anything but a regular file, and hands the descriptor to db::take_reader_share; the lock then
 * keeps the descriptor and the file's device and inode.
 */
#include "desktop/jobs/detail/reader_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <stdexcept>
#include <utility>

#include "common/db/sqlite_files.hpp"

namespace zelvo::desktop::detail {

std::optional<ReaderLock> ReaderLock::take(const std::filesystem::path& path) {
  // Without waiting for a writer, should the path name a FIFO.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) platform::throw_errno("cannot open " + path.string() + " to lock it");
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0)
    platform::throw_errno("cannot read the state of " + path.string());
  if (!S_ISREG(status.st_mode)) {
    throw std::runtime_error(path.string() + " is not a regular file, so it holds no database");
  }
  // Nothing, not an error, so that a caller can try again while a writer holds the file.
  if (!db::take_reader_share(fd.get())) return std::nullopt;
  platform::FileState file;
  file.device = status.st_dev;
  file.inode = status.st_ino;
  return ReaderLock(std::move(fd), file);
}

}  // namespace zelvo::desktop::detail
