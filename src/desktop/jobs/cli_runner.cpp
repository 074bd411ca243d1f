/*
 * Finds the command-line program and the database a job runs against, starts the program as a
 * child, and formats what it returns. resolve_cli_target combines resolve_cli_path and
 * resolve_db_path and puts the caller's prefix on each error. run_cli passes "--db <database>"
 * before the caller's arguments and runs the child in the database's folder. check_database_opens
 * and read_back open the database in this process, while exit_status_text and output_text turn the
 * child's status and bytes into text.
 */
#include "desktop/jobs/cli_runner.hpp"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <system_error>

#include "common/db/database.hpp"
#include "common/platform/posix_file.hpp"
#include "common/text/utf8.hpp"
#include "desktop/jobs/database_access.hpp"

namespace zelvo::desktop {
namespace {

constexpr std::string_view kCliStem = "zelvo-ti";

JobOutcome<std::filesystem::path> canonical_or_error(const std::filesystem::path& path) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(path, error);
  // Uses the non-throwing overload; a failure becomes error text that names the path.
  if (error) return JobError{"canonicalize(" + path.string() + "): " + error.message()};
  return canonical;
}

bool names_something(const std::filesystem::path& path) {
  std::error_code error;
  // The error code is ignored, so a path whose existence cannot be checked counts as missing.
  return std::filesystem::exists(path, error);
}

}  // namespace

JobOutcome<std::filesystem::path> resolve_cli_path(const CliLocator& where) {
  // The variable is used only when it is set and valid UTF-8. If it names nothing, that is an
  // error with no fallback to the program's own folder.
  if (auto value = where.env("ZELVO_TI_CLI"); value && text::is_valid_utf8(*value)) {
    if (!names_something(*value)) return JobError{"ZELVO_TI_CLI missing: " + *value};
    return canonical_or_error(*value);
  }
  const auto executable = where.executable();
  if (!executable) {
    return JobError{"current_exe failed: the path of the running program cannot be read"};
  }
  // Looks next to the running executable, using the platform's file name for the stem.
  const auto candidate = executable->parent_path() / platform::program_file_name(kCliStem);
  if (!names_something(candidate)) {
    return JobError{"CLI not found next to app: " + candidate.string() +
                    " (or set ZELVO_TI_CLI to full path)"};
  }
  return canonical_or_error(candidate);
}

std::filesystem::path absolute_as_given(const std::filesystem::path& path, std::error_code& error) {
  error.clear();
  if (path.is_absolute()) return path;
  auto absolute = std::filesystem::current_path(error);
  // When the working folder cannot be read, the path is returned unchanged with `error` set.
  if (error) return path;
  // The working folder's own parents hold no link: the system names the
  // working folder without one. A ".." after a name the path gives is kept.
  auto part = path.begin();
  // Leading "." parts are skipped and each leading ".." climbs one level. For example, with
  // working folder /home/u/w, "../data/x.db" becomes /home/u/data/x.db, while "a/../b" becomes
  // /home/u/w/a/../b.
  for (; part != path.end() && (*part == ".." || *part == "."); ++part) {
    if (*part == "..") absolute = absolute.parent_path();
  }
  for (; part != path.end(); ++part) absolute /= *part;
  return absolute;
}

JobOutcome<std::filesystem::path> resolve_db_path(const std::filesystem::path& console_db) {
  // Existence is checked against the path as given, so a relative path is taken from the current
  // folder.
  if (!names_something(console_db)) {
    return JobError{"ZELVO_TI_DB='" + console_db.string() + "' does not exist."};
  }
  std::error_code error;
  auto absolute = absolute_as_given(console_db, error);
  if (error) return JobError{"absolute(" + console_db.string() + "): " + error.message()};
  return absolute;
}

std::optional<JobError> check_database_opens(const std::filesystem::path& database) {
  try {
    // The connection is opened and dropped at once; this only proves that the database can be
    // opened.
    db::Connection::open(database);
  } catch (const std::exception& error) {
    return JobError{"Failed to open DB '" + database.string() + "': " + error.what()};
  }
  return std::nullopt;
}

std::filesystem::path cli_work_dir(const std::filesystem::path& database) {
  auto folder = database.parent_path();
  // A bare file name has no parent, so the child runs in the current folder.
  if (folder.empty()) return ".";
  return folder;
}

JobOutcome<CliTarget> resolve_cli_target(const std::filesystem::path& console_db,
                                         const CliLocator& where, std::string_view cli_prefix,
                                         std::string_view db_prefix) {
  auto program = resolve_cli_path(where);
  if (const auto* error = std::get_if<JobError>(&program)) {
    return JobError{std::string(cli_prefix) + error->text};
  }
  auto database = resolve_db_path(console_db);
  if (const auto* error = std::get_if<JobError>(&database)) {
    return JobError{std::string(db_prefix) + error->text};
  }
  // Index 0 of each variant is the path, which is known to be present once the errors above have
  // been ruled out.
  return CliTarget{std::get<0>(std::move(program)), std::get<0>(std::move(database))};
}

std::variant<platform::ChildResult, NotStarted> run_cli(const CliCall& call) {
  const auto& [program, database] = call.target;
  std::vector<std::string> args{"--db", database.string()};
  args.insert(args.end(), call.args.begin(), call.args.end());
  std::vector<std::pair<std::string, std::string>> added_env;
  // ZELVO_TI_DB is added to the child's environment only when the call asks for it; --db is always
  // passed.
  if (call.database_in_env) added_env.emplace_back("ZELVO_TI_DB", database.string());
  try {
    return platform::run_child({.program = program,
                                .args = std::move(args),
                                .work_dir = cli_work_dir(database),
                                .added_env = std::move(added_env),
                                .no_window = true});
  } catch (const std::system_error& error) {
    // A failure to start is returned as NotStarted with the system's message instead of escaping
    // as an exception.
    return NotStarted{error.code().message()};
  }
}

std::optional<JobError> read_back(const std::filesystem::path& database, std::string_view prefix,
                                  const std::function<void(db::Connection&)>& read) {
  try {
    // A database that is not writable is read through read_without_trace. Any exception from
    // opening or from `read` becomes an error text with the caller's prefix.
    if (platform::why_not_writable(database)) {
      read_without_trace(database, read);
    } else {
      auto connection = db::Connection::open(database);
      read(connection);
    }
  } catch (const std::exception& error) {
    return JobError{std::string(prefix) + "open db '" + database.string() + "': " + error.what()};
  }
  return std::nullopt;
}

std::string exit_status_text(int status) {
  if (status >= 0) return "exit code: " + std::to_string(status);
  char hex[16];
  // A negative status is shown as its 32-bit two's-complement hex, so -1 gives "exit code:
  // 0xffffffff". Eight hex digits fit the buffer.
  std::snprintf(hex, sizeof hex, "%x", static_cast<std::uint32_t>(status));
  return std::string("exit code: 0x") + hex;
}

// Bytes that are not valid UTF-8 are converted, so child output can be shown as text.
std::string output_text(std::string_view bytes) { return text::to_valid_utf8(bytes); }

}  // namespace zelvo::desktop
