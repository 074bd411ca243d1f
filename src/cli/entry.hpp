#pragma once
// The entry of zelvo-ti, called by main with the process's arguments (and by
// the program's test variant, after it installed its setting overrides):
// builds the runtime, reads the command line, runs the one subcommand, shuts
// the runtime down, and only then prints a failed run's error once ("Error: "
// and its chain) on standard error. Exit status: 0 on success, 1 for a failed
// run, the command-line parser's own status for help, version and usage
// errors (2 for a usage error), 101 when the runtime cannot be built.

namespace zelvo::cli {

// Runs one subcommand and returns the process exit status.
int program_main(int argc, char** argv);

}  // namespace zelvo::cli
