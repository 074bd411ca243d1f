#pragma once
// Where the feed commands write: progress and result lines on one writer
// (the command's standard output), failures and skipped input through one
// skip reporter (on its standard error). Many feed tasks write at once; both
// write whole lines.

#include "common/core/line_writer.hpp"
#include "common/core/skip_reporter.hpp"

namespace zelvo::ingest {

struct FeedOutput {
  LineWriter& progress;
  const SkipReporter& skips;
};

}  // namespace zelvo::ingest
