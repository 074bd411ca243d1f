#pragma once
// Writing a file so that it is replaced whole or not at all: every file the
// programs write (exports, reports, rule files, the key file) goes to a fresh
// temporary file beside its target and is renamed over the target only when
// everything was written and flushed. A reader sees the old content or the
// whole new one; a failed write (a full disk, a killed process) leaves the
// old file as it was and removes the temporary file, and so does SIGINT or
// SIGTERM (termination_cleanup.hpp). A temporary file that a program killed
// outright (SIGKILL) left is removed by the next AtomicFile in that folder,
// once no running writer holds it (detail/stale_temp_files.hpp). The
// temporary file's name is short and of fixed length, so any name the file
// system accepts can be written.
//
// The target is the path as the user named it, with these rules:
// - A symbolic link is followed only when it belongs to this user or to
//   root and lies in a folder of this user or root that no other user may
//   write; another link is refused, as another user could have placed it.
// - An existing regular file is replaced only when it belongs to this user
//   and its mode lets its owner write it (else the system's "Permission
//   denied"); the new file keeps its permission bits.
// - Standard output and error, named as "/dev/stdout", "/dev/stderr" or
//   "/dev/fd/N" (a descriptor the program was given, given_descriptors.hpp),
//   and devices and pipes of this user or root ("/dev/null")
//   are written straight into, without a rename: output redirected with
//   ">>" keeps what it held. A FIFO nobody reads fails instead of waiting;
//   another user's device or pipe and every block device are refused.
//
//   AtomicFile file("exports/items.csv");
//   file.write(header); file.write(row); ...
//   file.commit();            // not reached on error: the old file stays
//
// The missing folders of such a path are made by create_output_folders,
// under the same link rule.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/platform/posix_file.hpp"
#include "common/platform/termination_cleanup.hpp"

namespace zelvo::platform {

class AtomicFile {
 public:
  // Starts replacing `target`. The temporary file gets the mode of the file
  // it replaces, or 0666 less the umask for a new one, or exactly
  // `exact_mode`. The folder must exist. Throws std::invalid_argument for an
  // empty path, std::system_error naming the target when the rules above
  // refuse it or the temporary file (or the special file) cannot be opened.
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
  void start_temp_file(std::optional<mode_t> exact_mode, const struct stat* existing);
  std::string error_text() const;
  bool writes_in_place() const { return temp_name_.empty(); }

  std::filesystem::path target_;
  UniqueFd folder_;        // holds the target, for the temporary file and the rename
  std::string name_;       // the target's name in folder_
  std::string temp_name_;  // the temporary file's name; empty when written in place
  bool named_descriptor_ = false;
  RemovedOnSignal removed_on_signal_;  // the temporary file, if the program is interrupted
  UniqueFd fd_;
  UniqueFd in_use_;  // holds the temporary file's in-use lock (detail/stale_temp_files.hpp)
  std::string buffer_;
  bool committed_ = false;
};

// Replaces `target` with `content` through an AtomicFile: the mode of the
// file it replaces (0666 less the umask for a new one), or exactly `exact_mode`.
void replace_file_atomically(const std::filesystem::path& target, std::string_view content,
                             std::optional<mode_t> exact_mode = std::nullopt);

// Makes `folder` and any missing folder above it, as
// std::filesystem::create_directories does, under the link rule above: a
// link on the way is followed only when it and its folder belong to this
// user or root and no other user may write that folder, so no folder is made
// where another user's link points. Each folder is made in the one checked
// before it, never through the path as a whole text. Nothing is done when it
// exists. Throws std::filesystem::filesystem_error ("cannot create
// directories", `folder`, the system's error) as create_directories does; a
// refused link is EACCES with the link and the reason in the message.
void create_output_folders(const std::filesystem::path& folder);

}  // namespace zelvo::platform
