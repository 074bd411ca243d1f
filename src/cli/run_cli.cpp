#include "cli/run_cli.hpp"

#include "cli/dispatch.hpp"
#include "cli/run_context.hpp"

namespace zelvo::cli {

void run_cli(Cli& cli) {
  RunContext ctx(std::move(cli));
  dispatch(ctx);
}

}  // namespace zelvo::cli
