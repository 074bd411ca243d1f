#pragma once
// How the feed pipeline meets a failed step, decided in one place: decide()
// turns the failure and the kind of step it came from into a verdict, and
// the pipeline applies the verdict (one function there says the skip line,
// records the ending or hands a database failure to the writer). A failure
// of the database as a whole (read-only, full, damaged, a table missing,
// locked for minutes) is never a skip of an entry: it would fail every entry
// after it.
//
//   switch (policy.decide(error, StepKind::entry)) {
//     case Verdict::skip: ...     // say the line, pass the entry over
//     case Verdict::end_run: ...  // the run ends with `error`
//     case Verdict::end_job: ...  // the database failed: the job ends with it
//   }

#include <exception>

namespace zelvo::ingest {

// Where a failed step lies, which bounds how far its failure may reach.
enum class StepKind {
  feed,        // before the entries: reading the feed, connecting to the writer
  entry,       // skipped, the entry is passed over: its preparation, the look-up of
               // its item, its rules
  entry_part,  // skipped, the entry goes on without it: the store of its item (the
               // look-up then decides), its tags; never ends the run by itself
};

enum class Verdict {
  skip,     // said as a counted skip line; the step is passed over
  end_run,  // the run ends with the failure; what is stored stays
  end_job,  // the database as a whole failed: the job ends with it
};

class FailurePolicy {
 public:
  enum class Mode {
    skip,     // feed, entry and rule failures are reported and skipped
    end_run,  // every failure of a feed or an entry ends the run
  };

  explicit FailurePolicy(Mode mode) : mode_(mode) {}

  // What the failure `error` of a step of `kind` comes to. Before the
  // entries, a failure ends the run when failures end it; else it is
  // skipped, and a failure of the database as a whole also ends the job.
  // Later, a failure of the database as a whole ends the job; any other
  // failure of an entry ends the run when failures end it; the rest are
  // skipped.
  Verdict decide(const std::exception_ptr& error, StepKind kind) const;

  // Whether each entry waits until the writer is done with the one before:
  // when a failure may end the run, no later entry may start beside it.
  bool entries_one_by_one() const { return mode_ == Mode::end_run; }
  // Whether an item's rules are stored together or not at all (when
  // failures end the run, a half-stored set would stay behind).
  bool rules_together() const { return mode_ == Mode::end_run; }

 private:
  Mode mode_;
};

}  // namespace zelvo::ingest
