/*
 * Builds template.db once in its own temporary folder, schema before the caller's rows, and serves
 * each run a fresh byte copy named run.db.
 */
#include "support/template_database.hpp"

#include "common/db/schema.hpp"

namespace zelvo::testing {

DatabaseTemplate::DatabaseTemplate(const std::function<void(db::Connection&)>& fill)
    : template_path_(folder_ / "template.db") {
  auto conn = db::Connection::open(template_path_);
  db::ensure_schema(conn);
  fill(conn);
}

std::filesystem::path DatabaseTemplate::fresh_copy() const {
  const auto run = folder_ / "run.db";
  std::filesystem::remove(folder_ / "run.db-wal");
  std::filesystem::remove(folder_ / "run.db-shm");
  // Overwriting replaces the run.db left by the previous call.
  std::filesystem::copy_file(template_path_, run,
                             std::filesystem::copy_options::overwrite_existing);
  return run;
}

}  // namespace zelvo::testing
