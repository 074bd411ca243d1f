#include "desktop/jobs/detail/reader_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "common/db/sqlite_files.hpp"

namespace zelvo::desktop::detail {

std::optional<ReaderLock> ReaderLock::take(const std::filesystem::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) platform::throw_errno("cannot open " + path.string() + " to lock it");
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0)
    platform::throw_errno("cannot read the state of " + path.string());
  if (!db::take_reader_share(fd.get())) return std::nullopt;
  platform::FileState file;
  file.device = status.st_dev;
  file.inode = status.st_ino;
  return ReaderLock(std::move(fd), file);
}

}  // namespace zelvo::desktop::detail
