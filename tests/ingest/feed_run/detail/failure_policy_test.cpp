// The one decision of the feed pipeline: every kind of step under each mode,
// for a failure of one row or entry and for one of the database as a whole.

#include "ingest/feed_run/detail/failure_policy.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>
#include <vector>

#include "common/db/database.hpp"

namespace zelvo::ingest {
namespace {

using Mode = FailurePolicy::Mode;

TEST(FailurePolicy, DecidesEachKindOfStepUnderEachMode) {
  // A unique-constraint db::Error belongs with the entry failures while the two db::Error values
  // below do not, so the policy must sort database errors by their code, not by their type.
  const std::vector<std::exception_ptr> failures_of_one_entry = {
      std::make_exception_ptr(std::runtime_error("page unreadable")),
      std::make_exception_ptr(db::Error(SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed")),
      std::make_exception_ptr(db::NoRowError()),
  };
  const std::vector<std::exception_ptr> failures_of_the_database = {
      std::make_exception_ptr(db::Error(SQLITE_FULL, "database or disk is full")),
      std::make_exception_ptr(db::Error(SQLITE_ERROR, "no such table: items")),
  };
  struct Case {
    StepKind kind;
    Mode mode;
    Verdict of_one_entry;
    Verdict of_the_database;
  };
  // Read across a row: a feed step under end_run ends the run for both groups; an entry step under
  // end_run ends the run for an entry failure but only the job for a database failure; an
  // entry_part step skips its failure under either mode.
  const Case cases[] = {
      {StepKind::feed, Mode::skip, Verdict::skip, Verdict::end_job},
      {StepKind::feed, Mode::end_run, Verdict::end_run, Verdict::end_run},
      {StepKind::entry, Mode::skip, Verdict::skip, Verdict::end_job},
      {StepKind::entry, Mode::end_run, Verdict::end_run, Verdict::end_job},
      {StepKind::entry_part, Mode::skip, Verdict::skip, Verdict::end_job},
      {StepKind::entry_part, Mode::end_run, Verdict::skip, Verdict::end_job},
  };
  for (const Case& c : cases) {
    // Each expectation carries the row's kind and mode as integers, which tells which of the six
    // rows failed.
    SCOPED_TRACE(::testing::Message()
                 << "kind " << static_cast<int>(c.kind) << ", mode " << static_cast<int>(c.mode));
    const FailurePolicy policy(c.mode);
    for (const auto& failure : failures_of_one_entry) {
      EXPECT_EQ(policy.decide(failure, c.kind), c.of_one_entry);
    }
    for (const auto& failure : failures_of_the_database) {
      EXPECT_EQ(policy.decide(failure, c.kind), c.of_the_database);
    }
  }
}

}  // namespace
}  // namespace zelvo::ingest
