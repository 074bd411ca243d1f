#pragma once
// "⇩ Export STIX": runs `zelvo-ti --db <database> export-stix` in the
// database's folder on the GUI thread and waits for it (the window is not
// redrawn meanwhile); the child writes "exports/iocs_stix.json" beneath that
// folder. The outcome goes to the status line:
//   "CLI resolve error: {}"                         no program (resolve_cli_path)
//   "ZELVO_TI_DB='{}' does not exist."              no database (resolve_db_path)
//   "Spawn failed for {}: {} (cwd: {})"             the program could not be started
//   "✔ STIX export completed to {folder}"           exit status 0; the folder is opened
//   "Export failed (status {}): {stderr}\n(cli: {} | cwd: {})"   any other status

#include <string>

#include "desktop/jobs/open_url.hpp"
#include "desktop/state/console_app.hpp"

namespace zelvo::desktop {

void export_stix(ConsoleApp& app, const Opener& open_folder = open_folder_with_desktop);

}  // namespace zelvo::desktop
