#pragma once
// An output file written through a buffer, for exports that write many short
// records. The file is created or truncated when opened; its folder must
// exist. Whatever was buffered is written out also when an error ends the
// writer early (on destruction), so completed records stay in the file.
// Errors are std::system_error naming the path.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/platform/posix_file.hpp"

namespace zelvo::platform {

class BufferedFile {
 public:
  explicit BufferedFile(const std::filesystem::path& path);
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;
  ~BufferedFile();

  void write(std::string_view text);
  // The buffer to append to directly; written out by the next write() or
  // close(), or here once it holds more than the flush size.
  std::string& buffer();
  void flush_if_full();
  // Writes out what is buffered and closes the file; a failed write or close
  // is thrown.
  void close();

 private:
  void flush();

  std::string what_;
  UniqueFd fd_;
  std::string buffer_;
};

}  // namespace zelvo::platform
