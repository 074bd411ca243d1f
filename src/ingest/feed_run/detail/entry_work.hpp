#pragma once
// One entry on its way through the feed pipeline: what its steps found and
// stored, the lines they said (held until the entry's store is settled, so
// a feed's lines keep the order of its entries), and what a step came to
// when it failed. Prepared off the writer's lock by the feed's task, then
// stored by the writer's thread; never by both at once.
//
//   auto work = std::make_shared<EntryWork>(output, "[ingest] ");
//   work->prepared = prepare_entry(job, pipeline, *work, entry);
//   ... the writer stores it ...
//   work->lines.write_to(output);

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/line_writer.hpp"
#include "common/core/skip_reporter.hpp"
#include "extract/detection_rules.hpp"
#include "ingest/feed_run/detail/failure_policy.hpp"
#include "ingest/feed_run/feed_output.hpp"
#include "ingest/store/ready_entry.hpp"

namespace zelvo::ingest {

// The lines of one entry, held until its store is settled and then written
// in order.
class EntryLines {
 public:
  EntryLines(const FeedOutput& output, std::string_view prefix);

  LineWriter& progress() { return held_progress_; }
  // The held lines, progress first, each stream's in the order said.
  void write_to(const FeedOutput& output) const;

 private:
  std::ostringstream progress_text_;
  std::ostringstream error_text_;
  LineWriter held_progress_{progress_text_};
  LineWriter held_errors_{error_text_};

 public:
  const SkipReporter feed_skips;  // lines start with the pipeline's prefix
  const SkipReporter warnings;    // "[!] " lines
  const SkipReporter rule_skips;  // "[rules] " lines
};

// A step that failed, as the step reports it: the failure, where it lies,
// and the skip line it gets when the policy passes it over.
struct StepFailure {
  std::exception_ptr error;
  StepKind kind;
  const SkipReporter* reporter;  // null: passed over without a line
  std::string skip_kind;
  std::string line;
};

// What a step came to: nothing when it went through.
using StepOutcome = std::optional<StepFailure>;

// Called inside a catch: the failure being handled, reported as `line`
// through `reporter` when it is skipped.
StepFailure failed(StepKind kind, const SkipReporter& reporter, std::string_view skip_kind,
                   std::string line);
// Called inside a catch: the failure being handled, passed over without a
// line when it is skipped.
StepFailure failed_without_line(StepKind kind);

struct EntryWork {
  EntryWork(const FeedOutput& output, std::string_view prefix) : lines(output, prefix) {}

  EntryLines lines;
  // The preparation's failure, settled by the writer before the store so
  // that an ending follows the lines said before it.
  StepOutcome prepared;
  std::string link;
  std::optional<ReadyEntry> ready;  // none: only its lines
  std::vector<extract::DetectionArtifact> rules;
  // Set by the store: the item's id, and whether this store inserted it.
  std::optional<std::int64_t> item_id;
  bool inserted = false;
  bool closes_feed = false;  // the feed's closing line follows its lines
  bool dropped = false;      // the run ended at an earlier entry: nothing of it is written
  bool written = false;      // the writer is done with it (guarded by the feed's mutex)

  // What it holds in memory, for the writer's queue.
  std::size_t bytes() const;
};

}  // namespace zelvo::ingest
