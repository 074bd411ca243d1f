#pragma once
// How the feed pipeline meets a failure, decided in one place: a failure
// either ends the run (it is thrown on) or is a counted, reported skip
// (one line through the run's skip reporter). A failure of the database as
// a whole (db::is_database_failure) is never a skip: it ends the job.
//
//   try { ... } catch (const std::exception& error) {
//     policy.skip_or_end(error, run.feed_skips, "upsert failed", "upsert failed: ...");
//   }

#include <exception>
#include <string_view>

#include "common/core/skip_reporter.hpp"

namespace zelvo::ingest {

// A failure of the database as a whole (read-only, full, damaged, a table
// missing, locked for minutes), which would fail every entry after it.
bool is_database_failure(const std::exception& error);

class FailurePolicy {
 public:
  enum class Mode {
    skip,     // feed, entry and rule failures are reported and skipped
    end_run,  // every failure ends the run
  };

  explicit FailurePolicy(Mode mode) : mode_(mode) {}

  // Whether `error` ends the run rather than being skipped.
  bool ends_run(const std::exception& error) const {
    return mode_ == Mode::end_run || is_database_failure(error);
  }
  // Whether failures other than those of the database as a whole are
  // skipped.
  bool skips() const { return mode_ == Mode::skip; }
  // Whether an item's rules are stored together or not at all (when
  // failures end the run, a half-stored set would stay behind).
  bool rules_together() const { return mode_ == Mode::end_run; }

  // Called inside a catch of `error`: rethrows it when it ends the run,
  // else reports `line` as a skip of `kind`.
  void skip_or_end(const std::exception& error, const SkipReporter& reporter,
                   std::string_view kind, std::string_view line) const;

  // A step whose failure never ends the run unless the database as a whole
  // failed (tagging, indicators of a stored item): rethrows a database
  // failure, else reports `line` as a skip of `kind`.
  static void skip_unless_database_failure(const std::exception& error,
                                           const SkipReporter& reporter, std::string_view kind,
                                           std::string_view line);

 private:
  Mode mode_;
};

}  // namespace zelvo::ingest
