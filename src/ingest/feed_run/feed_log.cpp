/*
 * Gives concurrent feed tasks whole lines: every public write goes through write, which holds the
 * one mutex while it writes the text, adds the line feed and flushes.
 */
#include "ingest/feed_run/feed_log.hpp"

#include <iostream>

namespace zelvo::ingest {

FeedLog& FeedLog::console() {
  static FeedLog log(std::cout, std::cerr);
  return log;
}

void FeedLog::out_line(std::string_view text) { write(out_, text, true); }
void FeedLog::err_line(std::string_view text) { write(err_, text, true); }
void FeedLog::out_text(std::string_view text) { write(out_, text, false); }

void FeedLog::write(std::ostream& stream, std::string_view text, bool line_feed) {
  const std::lock_guard lock(mutex_);
  stream << text;
  if (line_feed) stream << '\n';
  stream.flush();
}

}  // namespace zelvo::ingest
