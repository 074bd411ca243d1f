#pragma once

namespace zelvo::cli {

// Runs one subcommand and returns the process exit status.
int program_main(int argc, char** argv);

}  // namespace zelvo::cli
