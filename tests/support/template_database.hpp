#pragma once
// A database filled once and copied afresh for every run that changes it:
// benchmarks time their step on the same starting rows each iteration
// without paying for the fill again.
//
//   static const DatabaseTemplate kTemplate([](db::Connection& conn) { ... });
//   db::Connection conn = db::Connection::open(kTemplate.fresh_copy());

#include <filesystem>
#include <functional>

#include "common/db/database.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::testing {

class DatabaseTemplate {
 public:
  // Creates the template with the schema, then lets `fill` add its rows.
  explicit DatabaseTemplate(const std::function<void(db::Connection&)>& fill);

  // Copies the template over the run file (a log or shared-memory file left
  // by an earlier run is removed first, so it cannot be read against the new
  // copy) and returns the run file's path.
  std::filesystem::path fresh_copy() const;

 private:
  TempFolder folder_;
  std::filesystem::path template_path_;
};

}  // namespace zelvo::testing
