#pragma once
// How the console runs the command-line program zelvo-ti for its jobs: where
// the program is, which database the child works on, and the run itself.
//
// There is one command-line program: ZELVO_TI_CLI when it is set, else
// "zelvo-ti" beside the running zelvo-ti-ui. It is always started by its
// absolute path, never looked up on the search path. Every child gets
// "--db <the console's database, absolute>" before its subcommand, so each
// job acts on the database the window shows whatever its file name, and runs
// in that database's folder with this process's environment, captured output
// and no time limit.
//
// The window jobs (summary, techniques, statistics) also set ZELVO_TI_DB for
// the child and read back what it stored on a connection of their own.
//
//   const auto target = resolve_cli_target(app.db_path, locator);  // or a JobError
//   const auto run = run_cli({std::get<CliTarget>(target), {subcommand::kEnrich}});
//   if (const auto* failed = std::get_if<NotStarted>(&run)) ... failed->reason
//   const auto& done = std::get<platform::ChildResult>(run);
//   if (done.status != 0) ... exit_status_text(done.status) ... output_text(done.err)

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "common/db/database.hpp"
#include "common/platform/child_process.hpp"
#include "common/platform/executable_path.hpp"
#include "common/secrets/secrets_store.hpp"
#include "desktop/jobs/job_channel.hpp"

namespace zelvo::desktop {

// Where the program is looked for: the environment (ZELVO_TI_CLI) and the
// path of the running executable. Tests give their own.
struct CliLocator {
  EnvLookup env = process_env;
  std::function<std::optional<std::filesystem::path>()> executable = platform::executable_path;
};

// The command-line program as an absolute canonical path:
// - ZELVO_TI_CLI when it is set and valid UTF-8: it must name something that
//   exists (a relative value is taken from the current folder), else
//   "ZELVO_TI_CLI missing: {value}";
// - otherwise "zelvo-ti" in the running executable's folder, else
//   "CLI not found next to app: {candidate} (or set ZELVO_TI_CLI to full
//   path)"; "current_exe failed: {reason}" when that folder cannot be told.
// "canonicalize({path}): {reason}" when the path cannot be made canonical.
JobOutcome<std::filesystem::path> resolve_cli_path(const CliLocator& where = {});

// `path` as the user gave it, made absolute without resolving any link: a
// relative path follows the working folder, the ".." and "." at its start
// taken away there. A link the path names stays in it, so that the program
// that opens it judges the link itself. `path` unchanged, with `error` set,
// when the working folder cannot be told.
std::filesystem::path absolute_as_given(const std::filesystem::path& path, std::error_code& error);

// The console's database path as the children get it: absolute_as_given, so
// zelvo-ti sees every link in it and applies its own rule to it.
// "ZELVO_TI_DB='{path}' does not exist." when it names nothing (the same
// words whatever gave the path), "absolute({path}): {reason}" when the
// working folder cannot be told.
JobOutcome<std::filesystem::path> resolve_db_path(const std::filesystem::path& console_db);

// Opens the database and closes it again: nothing, or "Failed to open DB
// '{path}': {database error}".
std::optional<JobError> check_database_opens(const std::filesystem::path& database);

// The subcommands of the command-line program that the console runs.
namespace subcommand {
inline constexpr const char* kIngestYesterday = "ingest-yesterday-only";
inline constexpr const char* kEnrich = "enrich-iocs";
inline constexpr const char* kSummarizeOne = "summarize-one";
inline constexpr const char* kUpdateTechniques = "update-techniques";
inline constexpr const char* kStats = "stats";
inline constexpr const char* kExportStix = "export-stix";
}  // namespace subcommand

// The program and the database a child run works with.
struct CliTarget {
  std::filesystem::path program;   // from resolve_cli_path
  std::filesystem::path database;  // from resolve_db_path
};

// resolve_cli_path, then resolve_db_path of the console's database; the
// first failure's text behind `cli_prefix` or `db_prefix`.
JobOutcome<CliTarget> resolve_cli_target(const std::filesystem::path& console_db,
                                         const CliLocator& where, std::string_view cli_prefix = {},
                                         std::string_view db_prefix = {});

// One run of the command-line program.
struct CliCall {
  CliTarget target;
  std::vector<std::string> args;  // the subcommand and its own arguments
  // Also set ZELVO_TI_DB to the database, on top of this process's environment.
  bool database_in_env = false;
};

// The system's reason why a program could not be started.
struct NotStarted {
  std::string reason;
};

// The folder a child runs in: the database's folder ("." when it has none).
std::filesystem::path cli_work_dir(const std::filesystem::path& database);

// Runs `program --db <database> args...` in the database's folder and waits
// for it, both outputs captured whole; or the reason it could not start.
std::variant<platform::ChildResult, NotStarted> run_cli(const CliCall& call);

// Runs `read` on a connection of the worker's own for reading back what the
// child stored: read_without_trace where the database cannot be written
// (`read` may then run more than once, and must catch its own query's
// errors), else a plain one. Nothing, or the failure to open it as
// "{prefix}open db '{database}': {reason}".
std::optional<JobError> read_back(const std::filesystem::path& database, std::string_view prefix,
                                  const std::function<void(db::Connection&)>& read);

// A child's exit status as the status texts show it: "exit code: 1", or the
// code in hexadecimal when its highest bit is set ("exit code: 0xc0000005").
std::string exit_status_text(int status);

// Captured output as text: UTF-8, each invalid sequence replaced by U+FFFD,
// nothing trimmed.
std::string output_text(std::string_view bytes);

}  // namespace zelvo::desktop
