#pragma once
// Small helpers over POSIX file descriptors for the platform layer: an owning
// descriptor, whole writes and reads, and errors that carry errno's text.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::platform {

// Owns one open file descriptor and closes it on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  int release() noexcept;
  // Closes now and reports a failed close, which can mean lost data.
  void close_checked(const std::string& what);

 private:
  int fd_ = -1;
};

// Throws std::system_error for the current errno, with `what` in front.
[[noreturn]] void throw_errno(const std::string& what);

// Writes all `size` bytes, retrying after interruptions and short writes.
void write_all(int fd, const void* data, std::size_t size, const std::string& what);

// Reads exactly `size` bytes; a file that ends earlier is an error.
void read_exact(int fd, void* data, std::size_t size, const std::string& what);

// The folder that holds `file`: its parent, or "." for a bare file name.
std::filesystem::path folder_of(const std::filesystem::path& file);

// Why the existing file `file` cannot be written as a database is written,
// or nothing when it can (or does not exist). Beside the file itself, its
// folder must take new files (a database keeps its journal there). A file or
// folder without any write permission bit counts as not writable even for a
// user the system would let write it (root): its owner marked it read-only.
std::optional<std::string> why_not_writable(const std::filesystem::path& file);

// What the file system says of one file: which file it is (device and
// inode), its size, and when its content and its entry last changed.
struct FileState {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileState&) const = default;
};

// The state of the file at `path` (a symbolic link is followed), or nothing
// when there is none or it cannot be seen.
std::optional<FileState> file_state(const std::filesystem::path& path);

// Creates a new empty file with a unique name starting with `prefix` in
// `folder`, opened for writing with `mode` less the umask; `created` receives
// its path.
UniqueFd create_temp_file(const std::filesystem::path& folder, const std::string& prefix,
                          std::filesystem::path& created, mode_t mode = 0600);
// The same in the folder open as `folder_fd`; `created` receives the file's
// name within it.
UniqueFd create_temp_file_at(int folder_fd, const std::string& prefix, std::string& created,
                             mode_t mode = 0600);

// Creates `path` as a new file with mode 0600 and writes `bytes` into it.
// Fails when anything already exists at the path: a file, a folder or a
// symbolic link, which is never followed. A file this call created and could
// not fill is removed again.
void write_new_file(const std::filesystem::path& path, std::string_view bytes);

// A new file in `folder` that never has a name there, open for reading and
// writing (mode 0600): nothing of it is left in the folder however the
// program ends, killed outright included; a child given its descriptor can
// read it. On a file system that cannot make a file without a name, the
// file is created as `fallback_name` exclusively (an existing entry or link
// there is never used) and its name removed as soon as it is open. Throws
// std::system_error ("cannot create ...") when it cannot.
UniqueFd open_unnamed_file(const std::filesystem::path& folder, const std::string& fallback_name);

// Flushes a folder's entries to disk; failures are ignored (not every file
// system supports it, and the data itself was already flushed).
void sync_folder(const std::filesystem::path& folder) noexcept;

// Flushes everything written to the file system that holds `path` (files and
// folders alike) to disk, in one call. Throws std::system_error when it
// cannot.
void sync_file_system(const std::filesystem::path& path);

}  // namespace zelvo::platform
