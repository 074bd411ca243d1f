#pragma once
// The texts CLI11 makes for a parse that ends the run (help, version, usage
// errors), printed as it made them: the one place of zelvo-ti that writes
// to the console streams itself rather than through a LineWriter.

#include "cli/parse_cli.hpp"

namespace zelvo::cli {

// Writes `exit.out` to standard output and `exit.err` to standard error,
// each flushed.
void print_parser_texts(const ParseExit& exit);

}  // namespace zelvo::cli
