#pragma once
// Whole lines to one stream from many threads: every write goes out complete,
// under the writer's lock, and is flushed, so the lines of concurrent tasks
// never mix. Everything is written console-safe (console_text.hpp), so text
// from outside inside a line can neither start a line of its own nor reach
// the terminal as a control sequence.

#include <mutex>
#include <ostream>
#include <string_view>

namespace zelvo {

class LineWriter {
 public:
  explicit LineWriter(std::ostream& stream) : stream_(stream) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // The process's standard output and standard error; every writer of the
  // process shares these two.
  static LineWriter& standard_output();
  static LineWriter& standard_error();

  // `text` and a line feed; a line break inside `text` is replaced.
  void line(std::string_view text);
  // `text`, which may hold several lines (line feeds are kept).
  void text(std::string_view text);

 private:
  void write(std::string_view text, bool line_feed);

  std::mutex mutex_;
  std::ostream& stream_;
};

}  // namespace zelvo
