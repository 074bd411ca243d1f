/*
 * Serialises whole writes to one stream: line() and text() sanitise the text through console_text,
 * then write() sends it, adds any line feed and flushes, all under one lock.
 */
#include "common/core/line_writer.hpp"

#include <iostream>

#include "common/core/console_text.hpp"

namespace zelvo {

LineWriter& LineWriter::standard_output() {
  // Built on first call and shared by every caller for the rest of the process.
  static LineWriter writer(std::cout);
  return writer;
}

LineWriter& LineWriter::standard_error() {
  static LineWriter writer(std::cerr);
  return writer;
}

void LineWriter::line(std::string_view text) { write(console_safe(text), true); }
void LineWriter::text(std::string_view text) { write(console_safe_lines(text), false); }

void LineWriter::write(std::string_view text, bool line_feed) {
  const std::lock_guard lock(mutex_);
  stream_ << text;
  if (line_feed) stream_ << '\n';
  stream_.flush();
}

}  // namespace zelvo
