#pragma once
// Runs the handler of the chosen subcommand with what the start-up prepared.

#include "cli/run_context.hpp"

namespace zelvo::cli {

// Calls the subcommand's handler and returns when it has ended. Errors go up
// unchanged; the dispatch itself prints nothing.
void dispatch(RunContext& ctx);

}  // namespace zelvo::cli
