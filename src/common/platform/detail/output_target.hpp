#pragma once
// Internal to the atomic file writer: where a file the user named is written,
// decided once before anything is written.
//
// The path is walked one component at a time from an open folder, never as a
// whole text, so a folder swapped for a link after the walk cannot redirect
// the write. Along the way:
// - A symbolic link (in the middle of the path or at its end) is followed
//   only when it belongs to this user or to root, and the folder holding it
//   belongs to this user or to root and neither its group nor others may
//   write it. Any other link is refused: another user could have placed it.
// - A descriptor named through /proc, however the name is spelled
//   ("/dev/stdout", "/dev/fd/N", "/proc/self/fd/N", "/proc/thread-self/fd/N",
//   "/proc/PID/task/TID/fd/N", with "..", doubled slashes or links on the
//   way), is judged by what it is open on: it is written into as it stands
//   when the program was given a descriptor open on that file or pipe (a
//   file that the shell opened with ">" or ">>" keeps what is already in
//   it); otherwise it is refused ("not a descriptor the program was given",
//   given_descriptors.hpp).
// - A file of the program's database (the database, its -wal, -shm or
//   -journal file, by device and inode or by its name in the database's
//   folder) or a file the program itself holds open is never written,
//   whatever it is called.
// - A character device, a FIFO or a socket is opened without waiting (a FIFO
//   nobody reads fails at once) and written into, when it belongs to this
//   user or to root; another user's is refused. A block device is refused.
// - An existing regular file is replaced only when it belongs to this user
//   and its mode lets its owner write it; otherwise the write is refused.
// - A new name, or a folder (whose replacement then fails), is left to the
//   temporary file and the rename.
// Refusals and system errors are std::system_error texts "cannot write "
// and the path as given, followed by the reason.
//
// The folders of such a path are made by walking it the same way.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/platform/database_place.hpp"
#include "common/platform/posix_file.hpp"

namespace zelvo::platform::detail {

struct OutputTarget {
  // Written straight into when valid: a device, a pipe or a named descriptor.
  UniqueFd direct;
  // Whether `direct` is a descriptor the user named (standard output, say),
  // whose buffered text must reach it before the file's bytes.
  bool named_descriptor = false;
  // Otherwise: the folder that holds the entry, the entry's name in it, and
  // the regular file now there, when there is one.
  UniqueFd folder;
  std::string name;
  std::optional<struct stat> existing;
};

OutputTarget open_output_target(const std::filesystem::path& target);

// Walks the database path `path` as above, up to the folder that holds the
// database, checks the database's names in it (database_file_refusal of
// database_place.hpp) and keeps the folder (database_places.hpp). Throws
// std::system_error: "cannot open ", the path and the reason for a refusal
// (EACCES); "unable to open database file: " and the path for any other
// failure (a missing folder, a file in the middle).
DatabasePlace place_database(const std::filesystem::path& path);

// Why the link `link` in the folder `folder` is not followed ("belongs to
// another user", ...); empty when it may be: the link and the folder belong
// to this user or root, and neither the folder's group nor others may write
// it.
std::string link_refusal(const struct stat& link, const struct stat& folder);

// Makes `folder` and every missing folder above it, walking it as above:
// each missing component is made (mode 0777 less the umask) in the folder
// already checked, and links are followed only under the same rule. Errors
// are std::filesystem::filesystem_error "cannot create directories" (with
// the reason of a refusal), `folder`, and the system's error.
void make_output_folders(const std::filesystem::path& folder);

}  // namespace zelvo::platform::detail
