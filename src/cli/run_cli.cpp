#include "cli/run_cli.hpp"

#include "common/errors.hpp"

namespace zelvo::cli {

void run_cli(Cli& cli) { throw NotAvailable(subcommand_name(cli.command)); }

}  // namespace zelvo::cli
