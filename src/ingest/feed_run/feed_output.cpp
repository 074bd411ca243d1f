/*
 * Every call shares the one static default SkipReporter.
 */
#include "ingest/feed_run/feed_output.hpp"

namespace zelvo::ingest {

FeedOutput FeedOutput::console() {
  static const SkipReporter skips;
  return {.progress = LineWriter::standard_output(), .skips = skips};
}

}  // namespace zelvo::ingest
