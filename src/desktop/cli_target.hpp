#pragma once
// What the window jobs (summary, techniques, statistics) share around their
// child run: the program and database looked up together, the run with
// ZELVO_TI_DB set, and the worker's own connection for reading back what the
// child stored.
//
//   const auto target = resolve_cli_target(console_db, where, "Failed to resolve CLI path: ");
//   if (const auto* error = std::get_if<JobError>(&target)) return *error;
//   const auto run = run_on_target(std::get<CliTarget>(target), {"stats"});
//   if (const auto* failed = std::get_if<NotStarted>(&run)) ... failed->reason

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/db/database.hpp"
#include "desktop/cli_runner.hpp"

namespace zelvo::desktop {

struct CliTarget {
  std::filesystem::path program;   // from resolve_cli_path
  std::filesystem::path database;  // from resolve_db_path
};

// resolve_cli_path, then resolve_db_path of the console's database; the
// first failure's text behind `cli_prefix` or `db_prefix`.
JobOutcome<CliTarget> resolve_cli_target(const std::filesystem::path& console_db,
                                         const CliLocator& where, std::string_view cli_prefix = {},
                                         std::string_view db_prefix = {});

// The system's reason why a program could not be started.
struct NotStarted {
  std::string reason;
};

// Runs `program --db <database> args...` in the database's folder, with
// ZELVO_TI_DB set to the database on top of this process's environment, and
// waits for it.
std::variant<platform::ChildResult, NotStarted> run_on_target(const CliTarget& target,
                                                              std::vector<std::string> args);

// A connection of the worker's own for reading back what the child stored;
// on failure the error "{prefix}open db '{database}': {reason}".
JobOutcome<db::Connection> open_for_read_back(const std::filesystem::path& database,
                                              std::string_view prefix);

}  // namespace zelvo::desktop
