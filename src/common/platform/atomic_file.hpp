#pragma once
// Writing a file so that it is replaced whole or not at all: every file the
// programs write (exports, reports, rule files, the key file) goes to a fresh
// temporary file beside its target and is renamed over the target only when
// everything was written and flushed. A reader sees the old content or the
// whole new one; a failed write (a full disk, a killed process) leaves the
// old file as it was and removes the temporary file.
//
// A target that is a symbolic link is resolved, so the link stays and the
// file it names is replaced. A target that exists but is no regular file (a
// device such as /dev/stdout, a FIFO) is never replaced: the bytes are
// written straight into it.
//
//   AtomicFile file("exports/items.csv");
//   file.write(header); file.write(row); ...
//   file.commit();            // not reached on error: the old file stays

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/platform/posix_file.hpp"

namespace zelvo::platform {

class AtomicFile {
 public:
  // Starts replacing `target`. The temporary file gets mode 0666 less the
  // umask, or exactly `exact_mode`. The folder must exist. Throws
  // std::invalid_argument for an empty path, std::system_error naming the
  // target when the temporary file (or the special file) cannot be opened.
  explicit AtomicFile(std::filesystem::path target,
                      std::optional<mode_t> exact_mode = std::nullopt);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Without commit(), removes the temporary file; the target is untouched.
  ~AtomicFile();

  // Appends bytes (buffered). Throws std::system_error naming the target.
  void write(std::string_view bytes);

  // Whether commit() flushes the file and its folder to disk before and after
  // the rename. A writer of many files in one go (a folder of exports) may
  // leave that to one sync_file_system() at its end: readers still see the
  // old content or the whole new one, but until that sync a system crash may
  // leave either.
  enum class Flush { each_file, by_caller };

  // Writes what is buffered, flushes it to disk (unless `flush` leaves that
  // to the caller) and renames the temporary file over the target. Throws
  // std::system_error naming the target; the temporary file is then removed.
  void commit(Flush flush = Flush::each_file);

 private:
  void flush_buffer();
  std::string error_text() const;
  bool writes_in_place() const { return temp_.empty(); }

  std::filesystem::path target_;
  std::filesystem::path temp_;
  UniqueFd fd_;
  std::string buffer_;
  bool committed_ = false;
};

// Replaces `target` with `content` through an AtomicFile of mode `mode`.
void replace_file_atomically(const std::filesystem::path& target, std::string_view content,
                             mode_t mode = 0600);

}  // namespace zelvo::platform
