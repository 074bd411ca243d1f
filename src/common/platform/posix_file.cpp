/*
 * Implements the descriptor helpers. UniqueFd closes its descriptor unless it is released,
 * write_all and read_exact loop over short transfers and EINTR, and throw_errno turns errno into
 * std::system_error. Temporary files get random names and are created with O_EXCL, retried through
 * create_fresh. open_unnamed_file prefers O_TMPFILE and falls back to a named file that is
 * unlinked at once. file_state and why_not_writable report what stat and access say.
 */
#include "common/platform/posix_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string_view>
#include <system_error>

#include "common/platform/termination_cleanup.hpp"

namespace zelvo::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // The self-move guard keeps a descriptor from being closed and then taken back; otherwise the
  // old descriptor is closed before the other's is taken.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() noexcept {
  const int fd = fd_;
  // With -1 stored, the destructor will not close the descriptor that was handed out.
  fd_ = -1;
  return fd;
}

void UniqueFd::close_checked(const std::string& what) {
  // Releasing first means a failed close is never retried by the destructor, and throw_errno
  // reports close's errno.
  if (::close(release()) != 0) throw_errno(what);
}

void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void write_all(int fd, const void* data, std::size_t size, const std::string& what) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // write may take fewer bytes than asked: of 10 bytes with 4 written, the next pass writes the
    // other 6.
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw_errno(what);
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

void read_exact(int fd, void* data, std::size_t size, const std::string& what) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, bytes, size);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw_errno(what);
    }
    // A read of zero is end of file before `size` bytes arrived; there is no errno, so this throws
    // runtime_error.
    if (got == 0) throw std::runtime_error(what + ": the file is shorter than expected");
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
}

std::filesystem::path folder_of(const std::filesystem::path& file) {
  auto folder = file.parent_path();
  // A bare name such as "db" has an empty parent, which becomes ".".
  return folder.empty() ? std::filesystem::path(".") : folder;
}

namespace {

std::string random_name(const std::string& prefix) {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  // The range is inclusive, 0 to 61, covering all 62 letters and digits.
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string name = prefix;
  // The 12 here must stay equal to kRandomLetters in stale_temp_files.cpp, or left-behind files
  // are never recognised.
  for (int i = 0; i < 12; ++i) name += kLetters[pick(random)];
  return name;
}

// Tries fresh names until `create` makes one (O_EXCL: the name is new, so no
// other file is ever written through it); false when a failure other than
// an existing name stopped it, with errno set.
template <class Create>
bool create_fresh(const std::string& prefix, std::string& name, UniqueFd& fd, Create create) {
  // After 100 collisions the loop gives up, and errno is still EEXIST from the last attempt.
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = random_name(prefix);
    fd = create(name);
    if (fd.valid()) return true;
    // Any failure other than a taken name (permissions, a missing folder) stops at once.
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

UniqueFd create_temp_file(const std::filesystem::path& folder, const std::string& prefix,
                          std::filesystem::path& created, mode_t mode) {
  std::string name;
  UniqueFd fd;
  const bool made = create_fresh(prefix, name, fd, [&](const std::string& candidate) {
    const auto path = folder / candidate;
    // This opens by path, so links among the folder's components are followed; O_EXCL still fails
    // on any entry at the final name.
    return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  });
  if (!made) throw_errno("cannot create a temporary file in " + folder.string());
  created = folder / name;
  return fd;
}

UniqueFd create_temp_file_at(int folder_fd, const std::string& prefix, std::string& created,
                             mode_t mode) {
  UniqueFd fd;
  const bool made = create_fresh(prefix, created, fd, [&](const std::string& candidate) {
    return UniqueFd(::openat(folder_fd, candidate.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  });
  if (!made) {
    // The name is cleared so that the caller never holds a name that was not created.
    created.clear();
    throw_errno("cannot create a temporary file");
  }
  return fd;
}

void write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL makes the creation fail on any existing entry, a dangling
  // symbolic link included; O_NOFOLLOW is there for clarity.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) throw_errno("cannot create " + path.string());
  try {
    write_all(fd.get(), bytes.data(), bytes.size(), "cannot write " + path.string());
    fd.close_checked("cannot write " + path.string());
  } catch (...) {
    std::error_code ignored;
    // Only a file this call created reaches here, since O_EXCL failed on any existing entry;
    // errors from the removal are ignored so the original exception propagates.
    std::filesystem::remove(path, ignored);
    throw;
  }
}

UniqueFd open_unnamed_file(const std::filesystem::path& folder, const std::string& fallback_name) {
  // With O_EXCL an O_TMPFILE file can never be linked into the folder later.
  UniqueFd unnamed(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600));
  if (unnamed.valid()) return unnamed;
  // EOPNOTSUPP: the file system has no unnamed files; EISDIR: the kernel
  // does not know the flag.
  if (errno != EOPNOTSUPP && errno != EISDIR) {
    throw_errno("cannot create a file in " + folder.string());
  }
  // The folder is opened once, so the create and the unlink below act on the same folder even if
  // its path is changed meanwhile.
  UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd.valid()) throw_errno("cannot create a file in " + folder.string());
  // The name lives from the open to the unlink below; an interruption
  // between them still removes it.
  RemovedOnSignal removed_on_signal;
  removed_on_signal.arm(folder_fd.get(), fallback_name);
  UniqueFd named(::openat(folder_fd.get(), fallback_name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!named.valid()) throw_errno("cannot create " + (folder / fallback_name).string());
  ::unlinkat(folder_fd.get(), fallback_name.c_str(), 0);
  return named;
}

void sync_folder(const std::filesystem::path& folder) noexcept {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A folder that cannot be opened, or an fsync error, is silently skipped.
  if (fd.valid()) ::fsync(fd.get());
}

void sync_file_system(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) throw_errno("cannot open " + path.string());
  // syncfs flushes the whole file system that holds the descriptor's file, not just that file.
  if (::syncfs(fd.get()) != 0) throw_errno("cannot flush " + path.string() + " to disk");
}

namespace {

// Why the entry at `path` cannot be written with `access` (W_OK, plus X_OK
// for a folder), or nothing.
std::optional<std::string> refused(const std::filesystem::path& path, int access_mode,
                                   std::string_view what) {
  struct stat status {};
  // An entry that cannot be stat'ed gives no refusal here.
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  // Mode 0444 gives "the file X is read-only" even for root, whom access would let write.
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return std::string(what) + " " + path.string() + " is read-only";
  }
  // The reason is errno's text from access, such as "Permission denied".
  if (::access(path.c_str(), access_mode) != 0) {
    return std::string(what) + " " + path.string() +
           " cannot be written: " + std::generic_category().message(errno);
  }
  return std::nullopt;
}

}  // namespace

std::optional<FileState> file_state(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  const auto nanoseconds = [](const timespec& time) {
    // 2 s and 5 ns become 2000000005.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
  };
  return FileState{.device = status.st_dev,
                   .inode = status.st_ino,
                   .size = status.st_size,
                   .modified_ns = nanoseconds(status.st_mtim),
                   .changed_ns = nanoseconds(status.st_ctim)};
}

std::optional<std::string> why_not_writable(const std::filesystem::path& file) {
  struct stat status {};
  // A missing file is not refused, and its folder is then not checked either.
  if (::stat(file.c_str(), &status) != 0) return std::nullopt;
  if (auto reason = refused(file, W_OK, "the file")) return reason;
  // Creating a journal beside the file needs both write and search permission on its folder.
  return refused(folder_of(file), W_OK | X_OK, "its folder");
}

}  // namespace zelvo::platform
