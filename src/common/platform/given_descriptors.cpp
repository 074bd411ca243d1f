/*
 * Keeps one process-wide record, guarded by a mutex, of the descriptors open when
 * record_given_descriptors ran, so that was_given_descriptor can later answer by binary search.
 * The open set comes from listing /proc/self/fd, or from probing 0 to 1023 with fcntl when that
 * listing yields nothing. descriptors_of uses the same enumeration to find the descriptors open on
 * a given device and inode.
 */
#include "common/platform/given_descriptors.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <string_view>
#include <vector>

namespace zelvo::platform {
namespace {

// Where no list of open descriptors can be read, the ones below this are tried.
constexpr int kProbedDescriptors = 1024;

struct Record {
  std::mutex lock;
  bool taken = false;
  std::vector<int> descriptors;  // sorted
};

Record& record() {
  // A function-local static, so the record is built on first use and its initialization is
  // thread-safe.
  static Record instance;
  return instance;
}

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// The open descriptors as the system lists them, without the one that reads
// the list; empty when the list cannot be read.
std::vector<int> listed_descriptors() {
  std::vector<int> found;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return found;
  // The descriptor reading the listing shows up in it while the listing is read, so it is left
  // out.
  const int own = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    int fd = -1;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), fd);
    // The whole name must parse as a number, which skips "." and "..".
    if (error == std::errc() && end == name.data() + name.size() && fd != own) found.push_back(fd);
  }
  ::closedir(folder);
  return found;
}

std::vector<int> open_descriptors() {
  std::vector<int> found = listed_descriptors();
  // An empty listing is treated as unreadable, so the first 1024 descriptors are probed instead.
  if (found.empty()) {
    for (int fd = 0; fd < kProbedDescriptors; ++fd) {
      if (is_open(fd)) found.push_back(fd);
    }
  }
  // Sorting is what lets was_given_descriptor use binary_search.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::vector<int> descriptors_of(const struct stat& file) {
  std::vector<int> found;
  for (const int fd : open_descriptors()) {
    struct stat open {};
    if (::fstat(fd, &open) == 0 && open.st_dev == file.st_dev && open.st_ino == file.st_ino) {
      found.push_back(fd);
    }
  }
  return found;
}

void record_given_descriptors() {
  std::vector<int> found = open_descriptors();
  Record& given = record();
  const std::lock_guard guard(given.lock);
  given.descriptors = std::move(found);
  given.taken = true;
}

bool was_given_descriptor(int fd) {
  Record& given = record();
  const std::lock_guard guard(given.lock);
  if (!given.taken) return fd >= STDIN_FILENO && fd <= STDERR_FILENO;
  return std::binary_search(given.descriptors.begin(), given.descriptors.end(), fd);
}

}  // namespace zelvo::platform
