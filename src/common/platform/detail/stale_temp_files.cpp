/*
 * Deletes temporary files that killed writers left in a folder. candidate_names lists the entries
 * whose names fit the pattern, and remove_if_left_behind checks each one through a descriptor of
 * its own before it unlinks it. The advisory lock that writers take with mark_temp_file_in_use is
 * what tells a live writer from an abandoned file, and kRunStart, read once at static
 * initialization, excludes anything written during this run.
 */
#include "common/platform/detail/stale_temp_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "common/platform/posix_file.hpp"

namespace zelvo::platform::detail {
namespace {

// This must match the 12 characters that random_name in posix_file.cpp appends, or no temporary
// file would ever be recognised.
constexpr std::size_t kRandomLetters = 12;

// When this program started, as the file system tells modification times.
const struct timespec kRunStart = [] {
  // A file modified at or after this instant may belong to a writer of this run, so it is kept.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}();

bool before_run(const struct timespec& time) {
  // Ties on seconds are broken by nanoseconds: with a start of 5 s 300 ns, a time of 5 s 299 ns
  // counts as before the run.
  return time.tv_sec < kRunStart.tv_sec ||
         (time.tv_sec == kRunStart.tv_sec && time.tv_nsec < kRunStart.tv_nsec);
}

bool temp_name(std::string_view name, std::string_view prefix) {
  // With a two-character prefix a name must be exactly 14 characters long, so "." and ".." and
  // longer names are rejected here.
  if (name.size() != prefix.size() + kRandomLetters || !name.starts_with(prefix)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

std::vector<std::string> candidate_names(int folder, std::string_view prefix) {
  std::vector<std::string> names;
  // The folder is reopened because closedir closes the descriptor that fdopendir took over; the
  // caller's `folder` stays open.
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return names;
  DIR* entries = ::fdopendir(listed);
  if (entries == nullptr) {
    ::close(listed);
    return names;
  }
  while (const dirent* entry = ::readdir(entries)) {
    if (temp_name(entry->d_name, prefix)) names.emplace_back(entry->d_name);
  }
  ::closedir(entries);
  return names;
}

void remove_if_left_behind(int folder, const std::string& name) {
  const UniqueFd file(
      ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return;
  struct stat held {};
  if (::fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid() ||
      !before_run(held.st_mtim)) {
    return;
  }
  // A writer that still runs holds its lock.
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return;
  struct stat named {};
  // The name is checked again after the lock: if it now points to a different file, that file is
  // left alone.
  if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) return;
  ::unlinkat(folder, name.c_str(), 0);
}

}  // namespace

// The result is ignored; the lock ends when every descriptor of that open file is closed.
void mark_temp_file_in_use(int fd) { ::flock(fd, LOCK_EX | LOCK_NB); }

void remove_stale_temp_files(int folder, std::string_view prefix) {
  for (const auto& name : candidate_names(folder, prefix)) remove_if_left_behind(folder, name);
}

}  // namespace zelvo::platform::detail
