/*
 * Runs the CLI's STIX export for the console's database and puts the outcome on the status line.
 * The code resolves the CLI program and database, then runs the export subcommand. It reports a
 * resolve error, a spawn failure, or a nonzero exit with the CLI's standard error. Only after
 * success does it open the database's CLI work folder, the folder also named as cwd in the failure
 * texts.
 */
#include "desktop/exports/stix_export.hpp"

#include <exception>

namespace zelvo::desktop {

void export_stix(ConsoleApp& app, const Opener& open_folder) {
  const auto target = resolve_cli_target(app.db_path, app.cli, "CLI resolve error: ");
  if (const auto* error = std::get_if<JobError>(&target)) {
    app.status = StatusLine::failure(error->text);
    return;
  }
  const auto& program = std::get<CliTarget>(target).program;
  const std::string folder = cli_work_dir(std::get<CliTarget>(target).database).string();
  // The work folder is computed before the run, so both the spawn message and the exit message can
  // name it.
  const auto run = run_cli({std::get<CliTarget>(target), {subcommand::kExportStix}});
  if (const auto* failed = std::get_if<NotStarted>(&run)) {
    app.status = StatusLine::failure("Spawn failed for " + program.string() + ": " +
                                     failed->reason + " (cwd: " + folder + ")");
    return;
  }
  const auto& done = std::get<platform::ChildResult>(run);
  if (done.status != 0) {
    app.status = StatusLine::failure("Export failed (status " + exit_status_text(done.status) +
                                     "): " + output_text(done.err) + "\n(cli: " + program.string() +
                                     " | cwd: " + folder + ")");
    return;
  }
  try {
    open_folder(folder);
  } catch (const std::exception&) {
    // The export is done; a folder that cannot be shown changes nothing.
  }
  app.status = StatusLine::success("\u2714 STIX export completed to " + folder);
}

}  // namespace zelvo::desktop
