/*
 * Opens a path as a read-only file descriptor, refuses anything but a regular file, and reads it
 * whole under a byte cap, with the free read_* functions as the usual entry points. open_if_exists
 * does the open and the fstat, open turns absence into an error, and read_all then reads through
 * the descriptor that InputFile owns and closes on destruction or move assignment. Every failure
 * message starts "cannot read <path>". Streams get the same whole read and UTF-8 check, without a
 * cap.
 */
#include "common/text/file_input.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <system_error>
#include <utility>

#include "common/text/utf8.hpp"

namespace zelvo {
namespace {

std::string cannot_read(const std::filesystem::path& path) {
  return "cannot read " + path.string();
}

[[noreturn]] void throw_errno(int code, const std::filesystem::path& path) {
  // An errno of 0 becomes EIO, so the thrown error never carries a success code.
  throw std::system_error(code != 0 ? code : EIO, std::generic_category(), cannot_read(path));
}

std::string_view kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string size_text(std::size_t bytes) {
  // Picks the largest unit that divides the limit exactly: 16 << 20 prints "16 MiB", 2048 prints
  // "2 KiB", 1536 prints "1536 bytes".
  if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes % (1 << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

[[noreturn]] void refuse_size(const std::filesystem::path& path, std::size_t max_bytes) {
  throw FileRefused(cannot_read(path) + ": it is larger than the limit of " + size_text(max_bytes));
}

}  // namespace

InputFile::InputFile(std::filesystem::path path, int fd, const struct stat& status)
    : path_(std::move(path)), fd_(fd), status_(status) {}

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), status_(other.status_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    // Closes the descriptor this object held before taking over the other's.
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    status_ = other.status_;
  }
  return *this;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<InputFile> InputFile::open_if_exists(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait forever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file maps to nullopt; permission errors and every other failure throw.
    if (errno == ENOENT) return std::nullopt;
    throw_errno(errno, path);
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    // errno is saved before close(), which may overwrite it.
    const int error = errno;
    ::close(fd);
    throw_errno(error, path);
  }
  // Wrapped before the type check so that the throw below closes the descriptor through the
  // destructor.
  InputFile file(path, fd, status);
  if (!S_ISREG(status.st_mode)) {
    throw FileRefused(cannot_read(path) + ": it is " + std::string(kind_of(status.st_mode)) +
                      ", not a regular file");
  }
  return file;
}

InputFile InputFile::open(const std::filesystem::path& path) {
  auto file = open_if_exists(path);
  // Absence becomes a system_error with ENOENT and the usual "cannot read" message.
  if (!file) throw_errno(ENOENT, path);
  return std::move(*file);
}

std::string InputFile::read_all(std::size_t max_bytes) {
  // The fstat size rejects an oversized file before any read; a size of 0, as some special files
  // report, skips this and leaves the cap to the loop.
  if (status_.st_size > 0 && static_cast<std::uintmax_t>(status_.st_size) > max_bytes) {
    refuse_size(path_, max_bytes);
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0) {
      // A read interrupted by a signal is retried.
      if (errno == EINTR) continue;
      throw_errno(errno, path_);
    }
    if (got == 0) return content;
    // Checked per chunk, so a file that grows after fstat still stops once content would pass the
    // cap; with a 16 MiB cap, the chunk that would make it 16 MiB plus one byte throws.
    if (content.size() + static_cast<std::size_t>(got) > max_bytes) refuse_size(path_, max_bytes);
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  return InputFile::open(path).read_all(max_bytes);
}

std::optional<std::string> read_file_if_exists(const std::filesystem::path& path,
                                               std::size_t max_bytes) {
  auto file = InputFile::open_if_exists(path);
  // Only absence yields nothing; errors on a file that exists still throw.
  if (!file) return std::nullopt;
  return file->read_all(max_bytes);
}

std::string read_utf8_file(const std::filesystem::path& path, std::size_t max_bytes) {
  std::string content = read_file(path, max_bytes);
  if (!text::is_valid_utf8(content)) {
    throw std::runtime_error(cannot_read(path) + ": it is not valid UTF-8 text");
  }
  return content;
}

std::string read_stream(std::istream& in) {
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // bad() reports a failed read; reaching the end of the stream is not an error here.
  if (in.bad()) throw std::system_error(EIO, std::generic_category());
  return text;
}

std::string read_utf8_stream(std::istream& in) {
  std::string content = read_stream(in);
  if (!text::is_valid_utf8(content)) throw std::runtime_error("stream did not contain valid UTF-8");
  return content;
}

}  // namespace zelvo
