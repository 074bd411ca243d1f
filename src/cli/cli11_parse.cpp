/*
 * Hands a prepared argument list to CLI11's parse, which may throw.
 */
#include "cli/cli11_parse.hpp"

#include <CLI/CLI.hpp>

namespace zelvo::cli {

void parse_with_cli11(CLI::App& app, std::vector<std::string>& arguments) { app.parse(arguments); }

}  // namespace zelvo::cli
