#pragma once
// CLI11's parse of the command line, in an object of its own: CLI11 is
// header-only, and its parse compiles in the reading of an option's
// environment variable (an option's `envname`; no option of zelvo-ti
// declares one), so this object is the one place beside the environment
// accessor that refers to getenv.

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace zelvo::cli {

// app.parse(arguments): `arguments` are the process arguments after the
// program path, last one first, as CLI11 takes them. Throws CLI::ParseError.
void parse_with_cli11(CLI::App& app, std::vector<std::string>& arguments);

}  // namespace zelvo::cli
