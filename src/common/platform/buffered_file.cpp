#include "common/platform/buffered_file.hpp"

#include <fcntl.h>

namespace zelvo::platform {
namespace {

constexpr std::size_t kFlushBytes = 64 * 1024;

}  // namespace

BufferedFile::BufferedFile(const std::filesystem::path& path) : what_(path.string()) {
  fd_ = UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd_.valid()) throw_errno(what_);
  buffer_.reserve(kFlushBytes);
}

BufferedFile::~BufferedFile() {
  if (!fd_.valid()) return;
  try {
    flush();
  } catch (...) {
    // The writer already failed; the first error is the one reported.
  }
}

void BufferedFile::write(std::string_view text) {
  buffer_.append(text);
  flush_if_full();
}

std::string& BufferedFile::buffer() { return buffer_; }

void BufferedFile::flush_if_full() {
  if (buffer_.size() >= kFlushBytes) flush();
}

void BufferedFile::close() {
  flush();
  fd_.close_checked(what_);
}

void BufferedFile::flush() {
  // Emptied also when the write fails, so nothing is written twice.
  struct ClearOnExit {
    std::string& buffer;
    ~ClearOnExit() { buffer.clear(); }
  } clear{buffer_};
  write_all(fd_.get(), buffer_.data(), buffer_.size(), what_);
}

}  // namespace zelvo::platform
