#pragma once
// Handler of taxii-ingest.

#include <ostream>

#include "cli/cli_model.hpp"

namespace zelvo::cli {

// Pulls the command's collection into its --db-path file with the client's
// own settings; progress goes to `out`, an incomplete pull is reported on
// `err`; any other failure ends the command with an error.
void run_taxii_ingest(const TaxiiIngest& command, std::ostream& out, std::ostream& err);

}  // namespace zelvo::cli
