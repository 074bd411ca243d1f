#pragma once
// Handlers of add-artifact, list-artifacts and export-artifacts. Each passes
// its options to one artifact operation on the run's handler connection and
// lets an error travel up unchanged.

#include "cli/cli_model.hpp"
#include "common/core/line_writer.hpp"
#include "common/db/database.hpp"

namespace zelvo::cli {

// On success prints "[+] Artifact added: kind=<kind>, name='<name>'" with the
// options as given (the name as written, even when empty).
void run_add_artifact(db::Connection& conn, const AddArtifact& command, LineWriter& out);

// The listing is the operation's own output.
void run_list_artifacts(db::Connection& conn, const ListArtifacts& command, LineWriter& out);

// On success prints "[+] Exported <kind> artifacts to <out>". The day window
// is counted back from the moment of the call.
void run_export_artifacts(db::Connection& conn, const ExportArtifacts& command, LineWriter& out);

}  // namespace zelvo::cli
