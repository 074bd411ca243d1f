#pragma once
// A reader's share of a database file's lock, taken as SQLite itself takes
// it: a read lock on the bytes of the file that SQLite's writers must lock
// for writing before they change the file in place, change its journal mode,
// or, closing the last connection, remove its write-ahead log. The lock
// belongs to its own open file (not to the process), so no connection of
// this process that closes the same file takes it away. Reads nothing of
// the file and writes nothing.
//
//   auto lock = ReaderLock::take(path);   // nothing: a writer holds the file
//   ... while `lock` lives, no writer changes the file outside its log ...

#include <filesystem>
#include <optional>

#include "common/platform/posix_file.hpp"

namespace zelvo::desktop::detail {

class ReaderLock {
 public:
  // The lock on the file `path` names, or nothing while a writer holds or
  // waits for the file's write lock. Throws std::system_error when the file
  // cannot be opened or locked for another reason.
  static std::optional<ReaderLock> take(const std::filesystem::path& path);

  // Which file is locked (device and inode).
  const platform::FileState& file() const { return file_; }

 private:
  ReaderLock(platform::UniqueFd fd, platform::FileState file) : fd_(std::move(fd)), file_(file) {}
  platform::UniqueFd fd_;  // closing it lets the lock go
  platform::FileState file_;
};

}  // namespace zelvo::desktop::detail
