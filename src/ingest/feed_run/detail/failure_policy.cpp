#include "ingest/feed_run/detail/failure_policy.hpp"

#include "common/db/write_retry.hpp"

namespace zelvo::ingest {

bool is_database_failure(const std::exception& error) {
  const auto* db_error = dynamic_cast<const db::Error*>(&error);
  return db_error != nullptr && db::is_database_failure(*db_error);
}

void FailurePolicy::skip_or_end(const std::exception& error, const SkipReporter& reporter,
                                std::string_view kind, std::string_view line) const {
  if (ends_run(error)) throw;
  reporter.report(kind, line);
}

void FailurePolicy::skip_unless_database_failure(const std::exception& error,
                                                 const SkipReporter& reporter,
                                                 std::string_view kind, std::string_view line) {
  if (is_database_failure(error)) throw;
  reporter.report(kind, line);
}

}  // namespace zelvo::ingest
