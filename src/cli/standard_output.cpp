/*
 * Sends std::cout, while the object lives, through an FdBuffer that writes its 8192-byte buffer
 * straight to descriptor 1 with write(). Both overflow and sync drain through write_pending, which
 * records the errno of the first failing write and drops all later output. finish flushes and
 * turns that errno into an exception.
 */
#include "cli/standard_output.hpp"

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <system_error>

namespace zelvo::cli {

// A buffer over a file descriptor that keeps the errno of its first failed
// write; after a failure it drops what it is given.
class StandardOutput::FdBuffer : public std::streambuf {
 public:
  explicit FdBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
  int first_error() const { return first_error_; }

 protected:
  int_type overflow(int_type c) override {
    // Returning eof when the drain fails makes the stream set badbit on std::cout, so later output
    // is refused there too.
    if (!write_pending()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override { return write_pending() ? 0 : -1; }

 private:
  bool write_pending() {
    const char* data = pbase();
    std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    // The put area is reset before anything is written, so on failure the buffered bytes are
    // dropped rather than kept for a retry.
    setp(buffer_, buffer_ + sizeof buffer_);
    if (first_error_ != 0) return false;
    while (size > 0) {
      const ssize_t written = ::write(fd_, data, size);
      if (written < 0) {
        // An interrupted write is retried, and a short write continues from the first unwritten
        // byte.
        if (errno == EINTR) continue;
        first_error_ = errno;
        return false;
      }
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    return true;
  }

  int fd_;
  int first_error_ = 0;
  char buffer_[8192];
};

StandardOutput::StandardOutput()
    : buffer_(std::make_unique<FdBuffer>(STDOUT_FILENO)),
      previous_(std::cout.rdbuf(buffer_.get())) {}

StandardOutput::~StandardOutput() {
  std::cout.flush();
  std::cout.rdbuf(previous_);
}

void StandardOutput::finish() {
  std::cout.flush();
  const int error = buffer_->first_error();
  if (error == 0 || error == EPIPE) return;
  throw std::system_error(error, std::generic_category(), "cannot write standard output");
}

}  // namespace zelvo::cli
