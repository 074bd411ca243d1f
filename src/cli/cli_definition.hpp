#pragma once
// The definition of the zelvo-ti command line handed to CLI11: program name,
// version, about text, the five top-level options and the 35 subcommands,
// each built from the `kArgs` table of its struct in cli_model.hpp (see
// arg_spec.hpp for how a table entry becomes an argument).
//
// Options are not bound to variables: the parse result is read back field by
// field (see cli_matches.hpp), so each argument is found by its field name.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arg_spec.hpp"
#include "common/core/environment.hpp"

namespace CLI {
class App;
}

namespace zelvo::cli {

inline constexpr std::string_view kProgramName = "zelvo-ti";
inline constexpr std::string_view kVersionText = "v1.3";
inline constexpr std::string_view kAboutText = "Zelvo Cyber Threat Intelligence";

// The whole definition. `env` supplies the environment default of
// taxii-ingest's --db-path (kDbPathVariable).
std::unique_ptr<CLI::App> build_cli_command(const EnvLookup& env);

// Adds the 35 subcommands in the order of the help listing, then the `help`
// subcommand.
void add_subcommands(CLI::App& app, const EnvLookup& env);

// Name of the `help` subcommand and of its positional argument.
inline constexpr std::string_view kHelpSubcommand = "help";
inline constexpr std::string_view kHelpTarget = "SUBCOMMAND";

// Every argument of the program and of its subcommands, as declared in the
// `kArgs` tables, table by table.
std::vector<ArgText> every_arg_text();

// The long option name of a field ("max_results" -> "--max-results").
std::string option_name(std::string_view field);
// The value name of a field, also the name of a positional argument
// ("item_id" -> "ITEM_ID").
std::string value_name(std::string_view field);

}  // namespace zelvo::cli
