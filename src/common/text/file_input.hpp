#pragma once
// Reading input files whole: configuration files, key files, files named on
// the command line. A file is opened without blocking and must be a regular
// file: a FIFO, a device or a folder is refused at once instead of being
// waited on or read without end. Its size is capped by the caller. Every
// error names the file.
//
//   const std::string text = read_utf8_file(path, kConfigFileLimit);

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>

namespace zelvo {

// The cap for configuration files (feed list, source metadata, phrase map,
// .env).
inline constexpr std::size_t kConfigFileLimit = std::size_t{16} << 20;

// A file that exists but is not read: not a regular file, or larger than the
// caller's cap. The message names the file and the reason.
class FileRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One input file opened for reading.
class InputFile {
 public:
  // Opens `path` without blocking. Throws std::system_error ("cannot read
  // <path>: <system reason>") when it cannot be opened, FileRefused when it
  // is not a regular file.
  static InputFile open(const std::filesystem::path& path);
  // The same, but nothing when the file does not exist.
  static std::optional<InputFile> open_if_exists(const std::filesystem::path& path);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  const std::filesystem::path& path() const { return path_; }
  // The file's status as opened (owner, mode, size).
  const struct stat& status() const { return status_; }

  // The whole content. Throws FileRefused when the file holds more than
  // `max_bytes` (also when it grows while being read), std::system_error on a
  // read error.
  std::string read_all(std::size_t max_bytes);

 private:
  InputFile(std::filesystem::path path, int fd, const struct stat& status);

  std::filesystem::path path_;
  int fd_ = -1;
  struct stat status_ {};
};

// The whole regular file at `path`, at most `max_bytes` (see InputFile).
std::string read_file(const std::filesystem::path& path, std::size_t max_bytes);
// The same, but nothing when the file does not exist.
std::optional<std::string> read_file_if_exists(const std::filesystem::path& path,
                                               std::size_t max_bytes);
// read_file(), then a check that the content is UTF-8 text ("cannot read
// <path>: it is not valid UTF-8 text").
std::string read_utf8_file(const std::filesystem::path& path, std::size_t max_bytes);

// Reads the rest of a stream; a failed read throws std::system_error (EIO).
std::string read_stream(std::istream& in);
// Reads a stream whole and checks that it is UTF-8 text.
std::string read_utf8_stream(std::istream& in);

}  // namespace zelvo
