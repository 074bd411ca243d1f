/*
 * Runs the export-stix subcommand on the calling thread and waits until it exits, then writes the
 * outcome to app.status. The program and database are resolved first, each failure ending the
 * export with its own text. After a zero exit it asks open_folder to show the database's folder
 * and reports success with that folder.
 */
#include "desktop/stix_export.hpp"

#include <exception>
#include <system_error>

namespace zelvo::desktop {

void export_stix(ConsoleApp& app, const Opener& open_folder) {
  const auto program = resolve_cli_path(app.cli);
  if (const auto* error = std::get_if<JobError>(&program)) {
    // Only the program's resolve error carries a prefix; the database's text at the next step goes
    // out as it stands.
    app.status = StatusLine::failure("CLI resolve error: " + error->text);
    return;
  }
  const auto database = resolve_db_path(app.db_path);
  if (const auto* error = std::get_if<JobError>(&database)) {
    app.status = StatusLine::failure(error->text);
    return;
  }
  const CliCall call{std::get<0>(program), std::get<0>(database), {"export-stix"}};
  const std::string folder = cli_work_dir(call.database).string();
  platform::ChildResult done;
  try {
    // A spawn failure comes here as a std::system_error and is reported with its error code's
    // message and the working folder.
    done = run_cli(call);
  } catch (const std::system_error& error) {
    app.status = StatusLine::failure("Spawn failed for " + call.program.string() + ": " +
                                     error.code().message() + " (cwd: " + folder + ")");
    return;
  }
  // A non-zero exit reports stderr with the program and folder used, and shows no folder.
  if (done.status != 0) {
    app.status = StatusLine::failure(
        "Export failed (status " + exit_status_text(done.status) + "): " + output_text(done.err) +
        "\n(cli: " + call.program.string() + " | cwd: " + folder + ")");
    return;
  }
  try {
    open_folder(folder);
  } catch (const std::exception&) {
    // The export is done; a folder that cannot be shown changes nothing.
  }
  // Success is reported whether or not the folder could be shown.
  app.status = StatusLine::success("\u2714 STIX export completed to " + folder);
}

}  // namespace zelvo::desktop
