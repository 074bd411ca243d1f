#pragma once
// The main routine of one run: start-up, then the chosen subcommand's handler.

#include "cli/cli_model.hpp"

namespace zelvo::cli {

// Runs the subcommand of `cli`. Errors are thrown, with the context each step
// added, for the entry to report.
void run_cli(Cli& cli);

}  // namespace zelvo::cli
