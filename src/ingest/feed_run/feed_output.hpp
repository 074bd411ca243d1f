#pragma once
// Where the feed commands write: progress and result lines on one writer
// (standard output), failures and skipped input through one skip reporter
// (standard error). Many feed tasks write at once; both write whole lines.

#include "common/core/line_writer.hpp"
#include "common/core/skip_reporter.hpp"

namespace zelvo::ingest {

struct FeedOutput {
  LineWriter& progress;
  const SkipReporter& skips;

  // Standard output and a reporter on standard error, one each per process.
  static FeedOutput console();
};

}  // namespace zelvo::ingest
