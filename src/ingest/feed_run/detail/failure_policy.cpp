/*
 * Maps a failed step's exception to a verdict. Only a db::Error that the database layer calls a
 * whole-database failure ends the job.
 */
#include "ingest/feed_run/detail/failure_policy.hpp"

#include "common/db/database.hpp"
#include "common/db/write_retry.hpp"

namespace zelvo::ingest {
namespace {

bool is_database_failure(const std::exception_ptr& error) {
  // Any other exception, even one not derived from std::exception, counts as no database failure.
  try {
    std::rethrow_exception(error);
  } catch (const db::Error& db_error) {
    return db::is_database_failure(db_error);
  } catch (...) {
    return false;
  }
}

}  // namespace

Verdict FailurePolicy::decide(const std::exception_ptr& error, StepKind kind) const {
  const bool failures_end_run = mode_ == Mode::end_run;
  if (kind == StepKind::feed) {
    if (failures_end_run) return Verdict::end_run;
    return is_database_failure(error) ? Verdict::end_job : Verdict::skip;
  }
  if (is_database_failure(error)) return Verdict::end_job;
  // An entry_part failure is skipped even in end_run mode.
  return failures_end_run && kind == StepKind::entry ? Verdict::end_run : Verdict::skip;
}

}  // namespace zelvo::ingest
