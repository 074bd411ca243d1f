/*
 * Turns a CLI locator and the console's database into a CliTarget, runs the CLI on it, and opens a
 * connection for reading back what it stored. Every step reports failure as a value, never by
 * throwing: JobError for the lookups and the open, NotStarted when the child cannot be launched,
 * so callers branch with std::get_if.
 */
#include "desktop/cli_target.hpp"

#include <exception>
#include <string>
#include <system_error>
#include <utility>

namespace zelvo::desktop {

JobOutcome<CliTarget> resolve_cli_target(const std::filesystem::path& console_db,
                                         const CliLocator& where, std::string_view cli_prefix,
                                         std::string_view db_prefix) {
  // The program is looked up first, and a failure returns before the database is resolved, so only
  // the first failure is reported.
  auto program = resolve_cli_path(where);
  if (const auto* error = std::get_if<JobError>(&program)) {
    return JobError{std::string(cli_prefix) + error->text};
  }
  auto database = resolve_db_path(console_db);
  if (const auto* error = std::get_if<JobError>(&database)) {
    return JobError{std::string(db_prefix) + error->text};
  }
  return CliTarget{std::get<0>(std::move(program)), std::get<0>(std::move(database))};
}

std::variant<platform::ChildResult, NotStarted> run_on_target(const CliTarget& target,
                                                              std::vector<std::string> args) {
  try {
    return run_cli({target.program,
                    target.database,
                    std::move(args),
                    {{"ZELVO_TI_DB", target.database.string()}}});
  } catch (const std::system_error& error) {
    // Only std::system_error is turned into NotStarted; its code's message becomes the reason.
    return NotStarted{error.code().message()};
  }
}

JobOutcome<db::Connection> open_for_read_back(const std::filesystem::path& database,
                                              std::string_view prefix) {
  try {
    return db::Connection::open(database);
  } catch (const std::exception& error) {
    return JobError{std::string(prefix) + "open db '" + database.string() + "': " + error.what()};
  }
}

}  // namespace zelvo::desktop
