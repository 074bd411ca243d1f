#pragma once
// Parsing the command line of zelvo-ti into a Cli record.

#include <string>
#include <variant>
#include <vector>

#include "cli/cli_definition.hpp"
#include "cli/cli_model.hpp"

namespace CLI {
class App;
}

namespace zelvo::cli {

// A parse that ends the run instead of yielding a Cli: help or version
// (status 0, text on `out`), or a usage error or no arguments at all
// (status 2, text on `err`).
struct ParseExit {
  int status = 0;
  std::string out;
  std::string err;
};

using ParseOutcome = std::variant<Cli, ParseExit>;

// The whole parse, without touching the process: `args` are the process
// arguments (the first is the program path), `env` the environment.
ParseOutcome parse_cli_args(const std::vector<std::string>& args, const EnvLookup& env);

// The variant of the chosen subcommand read from its parse result; nullptr
// means no subcommand was chosen. Throws CLI::ParseError.
CliCommand commands_from_matches(const CLI::App* subcommand);

// The arguments of taxii-serve read from its parse result. Throws CLI::ParseError.
TaxiiServeArgs taxii_serve_args_from_matches(const CLI::App& matches);

}  // namespace zelvo::cli
