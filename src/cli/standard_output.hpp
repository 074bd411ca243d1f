#pragma once
// The process's standard output, written through a buffer of its own that
// remembers the first failed write and why (a full disk, a closed pipe), so
// that a command whose results were lost can say so and fail instead of
// reporting success.
//
//   StandardOutput output;   // std::cout writes through it while it lives
//   ... run the command ...
//   output.finish();         // throws when anything could not be written

#include <memory>
#include <streambuf>

namespace zelvo::cli {

class StandardOutput {
 public:
  // Sends std::cout through the buffer until destruction.
  StandardOutput();
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;
  // Writes what is left (errors dropped) and gives std::cout its own buffer
  // back.
  ~StandardOutput();

  // Writes what is buffered. Throws std::system_error "cannot write standard
  // output" with the cause when a write failed, now or earlier; a reader that
  // went away (EPIPE) is not a failure of the command.
  void finish();

 private:
  class FdBuffer;
  std::unique_ptr<FdBuffer> buffer_;
  std::streambuf* previous_;
};

}  // namespace zelvo::cli
