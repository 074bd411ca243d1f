/*
 * Builds the CLI11 application from the `kArgs` tables and also lists their entries as plain
 * `ArgText` values. `build_cli_command` sets the program text, the version flag, the error
 * formatter and the subcommand rule, then walks `Cli::kArgs`. Each entry goes to the `add_entry`
 * overload that matches its type. An `Arg` becomes one option or positional through `add_arg`. A
 * `Nested` recurses into the inner record's table. A `SubcommandSlot` adds every alternative of
 * `CliCommand`, each from its own table, then `help`. `every_arg_text` walks the same tables with
 * the `collect_` overloads, and the environment is read only while the app is built.
 */
#include "cli/cli_definition.hpp"

#include <CLI/CLI.hpp>
#include <cctype>
#include <tuple>
#include <type_traits>
#include <variant>

#include "cli/cli_model.hpp"

namespace zelvo::cli {
namespace {

// Flags return right after their own setup. Every other form becomes an option named by
// `value_name` when positional and by `option_name` otherwise, and its form then decides its
// default or whether it is required.
void add_arg(CLI::App& app, const ArgText& arg, const EnvLookup& env) {
  const std::string help(arg.help);
  const bool is_positional = arg.form == Form::positional || arg.form == Form::optional_positional;
  CLI::Option* opt = nullptr;
  if (arg.form == Form::flag) {
    opt = app.add_flag(option_name(arg.field), help);
    // Given once, a flag sets its field; a second occurrence or "--flag=false" is refused.
    opt->multi_option_policy(CLI::MultiOptionPolicy::Throw)->disable_flag_override();
    // `Matches::flag` compares this text with "true", which is how a `flag_on_by_default` reads as
    // set when it is not given.
    opt->default_str(std::string(arg.default_text));
    return;
  }
  opt = app.add_option(is_positional ? value_name(arg.field) : option_name(arg.field), help);
  // Only named options get a type name. A positional is already called by its value name, so the
  // help shows "--max-results MAX_RESULTS" but just "ITEM_ID".
  if (!is_positional) opt->type_name(value_name(arg.field));
  switch (arg.form) {
    case Form::option:
      opt->default_str(std::string(arg.default_text));
      break;
    case Form::required_option:
    case Form::positional:
      opt->required();
      break;
    case Form::env_option: {
      // An empty variable counts as unset, so a run never works on an unnamed file.
      const auto value = env(std::string(arg.default_text).c_str());
      if (value && !value->empty()) {
        opt->default_str(*value);
      } else {
        opt->required();
      }
      // The help line shows the value name followed by the variable's name, so a user can see
      // where the default comes from.
      opt->option_text(value_name(arg.field) + " [env: " + std::string(arg.default_text) + "]");
      break;
    }
    case Form::repeated_option:
      // Keeps every occurrence's value in the given order, which `Matches::texts` returns whole.
      opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
      break;
    // Absence needs no setup here, because the reading side tests `count()`. The `flag` case
    // cannot arrive here after the early return and only completes the switch.
    case Form::optional_option:
    case Form::optional_positional:
    case Form::flag:
      break;
  }
}

// Declared ahead because the `Nested` overload below calls `add_args` before its definition.
template <class Args>
void add_args(CLI::App& app, const Args& args, const EnvLookup& env);

template <class Record, class Value>
void add_entry(CLI::App& app, const Arg<Record, Value>& arg, const EnvLookup& env) {
  add_arg(app, arg.text, env);
}

template <class Record, class Inner>
void add_entry(CLI::App& app, const Nested<Record, Inner>&, const EnvLookup& env) {
  add_args(app, Inner::kArgs, env);
}

// The slot's member is ignored. All subcommands are attached to this same app, at the slot's place
// in table order.
template <class Record, class Command>
void add_entry(CLI::App& app, const SubcommandSlot<Record, Command>&, const EnvLookup& env) {
  add_subcommands(app, env);
}

// Every entry of a `kArgs` table, in table order.
template <class Args>
void add_args(CLI::App& app, const Args& args, const EnvLookup& env) {
  // The comma fold runs left to right, so arguments are added in table order, which is also their
  // order in the help.
  std::apply([&](const auto&... entry) { (add_entry(app, entry, env), ...); }, args);
}

// Each alternative of the variant supplies `kName`, `kAbout` and `kArgs`. Its arguments go on the
// new subcommand, not on `app`.
template <class... Commands>
void add_each_subcommand(CLI::App& app, std::type_identity<std::variant<Commands...>>,
                         const EnvLookup& env) {
  (add_args(*app.add_subcommand(std::string(Commands::kName), std::string(Commands::kAbout)),
            Commands::kArgs, env),
   ...);
}

// Declared ahead for the same reason as `add_args`.
template <class Args>
void collect_args(std::vector<ArgText>& out, const Args& args);

template <class Record, class Value>
void collect_entry(std::vector<ArgText>& out, const Arg<Record, Value>& arg) {
  out.push_back(arg.text);
}

template <class Record, class Inner>
void collect_entry(std::vector<ArgText>& out, const Nested<Record, Inner>&) {
  collect_args(out, Inner::kArgs);
}

template <class... Commands>
void collect_each_subcommand(std::vector<ArgText>& out,
                             std::type_identity<std::variant<Commands...>>) {
  (collect_args(out, Commands::kArgs), ...);
}

template <class Record, class Command>
void collect_entry(std::vector<ArgText>& out, const SubcommandSlot<Record, Command>&) {
  // Flattens the tables of all alternatives into one list, so the list no longer records which
  // command each entry belongs to. The `help` subcommand's target is not in it.
  collect_each_subcommand(out, std::type_identity<Command>{});
}

template <class Args>
void collect_args(std::vector<ArgText>& out, const Args& args) {
  std::apply([&](const auto&... entry) { (collect_entry(out, entry), ...); }, args);
}

// Usage errors: the parser's message, the usage line of the command involved
// and a pointer to --help, all on standard error.
std::string usage_error_message(const CLI::App* app, const CLI::Error& error) {
  std::string name(kProgramName);
  const CLI::App* command = app;
  // If a subcommand was chosen, only the first one is used. The usage and name are then that
  // command's, for example "zelvo-ti <subcommand>"; otherwise they are the top level's.
  if (const auto selected = app->get_subcommands(); !selected.empty()) {
    command = selected.front();
    name += " " + command->get_name();
  }
  return "error: " + std::string(error.what()) + "\n\n" +
         CLI::Formatter().make_usage(command, name) + "\nFor more information, try '--help'.\n";
}

}  // namespace

std::vector<ArgText> every_arg_text() {
  std::vector<ArgText> texts;
  collect_args(texts, Cli::kArgs);
  return texts;
}

std::string option_name(std::string_view field) {
  std::string name = "--";
  for (char c : field) name += c == '_' ? '-' : c;
  return name;
}

std::string value_name(std::string_view field) {
  std::string name;
  // The cast to unsigned char keeps `toupper` defined for bytes above 127.
  for (char c : field) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

void add_subcommands(CLI::App& app, const EnvLookup& env) {
  add_each_subcommand(app, std::type_identity<CliCommand>{}, env);
  // `help` is added after the commands, so it is listed last. Its target positional is not
  // required.
  CLI::App* help = app.add_subcommand(std::string(kHelpSubcommand),
                                      "Print this message or the help of the given subcommand");
  help->add_option(std::string(kHelpTarget), "The subcommand whose help to print");
}

std::unique_ptr<CLI::App> build_cli_command(const EnvLookup& env) {
  auto app = std::make_unique<CLI::App>(std::string(kAboutText), std::string(kProgramName));
  app->set_version_flag("-V,--version",
                        std::string(kProgramName) + " " + std::string(kVersionText));
  // CLI11 takes 1 here as both minimum and maximum, so exactly one subcommand is needed. That is
  // why `usage_error_message` looks only at the first selected one.
  app->require_subcommand(1);
  // Every parse error is formatted by `usage_error_message` instead of CLI11's default text.
  app->failure_message(usage_error_message);
  app->get_formatter()->column_width(34);
  // The top-level table holds the subcommand slot, so the subcommands are added through that
  // entry.
  add_args(*app, Cli::kArgs, env);
  return app;
}

}  // namespace zelvo::cli
