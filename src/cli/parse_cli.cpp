#include "cli/parse_cli.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "cli/cli11_parse.hpp"
#include "cli/cli_matches.hpp"
#include "common/core/console_text.hpp"
#include "common/db/database.hpp"
#include "common/text/ascii.hpp"
#include "common/url/url.hpp"
#include "extract/artifacts.hpp"

namespace zelvo::cli {
namespace {

// The value of one field, read by the field's type (see arg_spec.hpp).
template <class Value>
Value read_value(const Matches& m, std::string_view field) {
  if constexpr (std::is_same_v<Value, std::string>) {
    return m.text(field);
  } else if constexpr (std::is_same_v<Value, std::optional<std::string>>) {
    return m.optional_text(field);
  } else if constexpr (std::is_same_v<Value, std::filesystem::path>) {
    return m.path(field);
  } else if constexpr (std::is_same_v<Value, std::uint64_t>) {
    return m.unsigned64(field);
  } else if constexpr (std::is_same_v<Value, std::uint8_t>) {
    return m.unsigned8(field);
  } else if constexpr (std::is_same_v<Value, std::int64_t>) {
    return m.signed64(field);
  } else if constexpr (std::is_same_v<Value, std::optional<std::int64_t>>) {
    return m.optional_signed64(field);
  } else if constexpr (std::is_same_v<Value, bool>) {
    return m.flag(field);
  } else {
    static_assert(std::is_same_v<Value, std::vector<std::string>>, "no reader for this field type");
    return m.texts(field);
  }
}

template <class Record>
Record read_record(const Matches& m);

template <class Record, class Value>
void read_entry(Record& record, const Arg<Record, Value>& arg, const Matches& m) {
  if constexpr (std::is_same_v<Value, std::int64_t>) {
    if (arg.negative_refused) {
      record.*arg.member = m.non_negative64(arg.text.field);
      return;
    }
  }
  record.*arg.member = read_value<Value>(m, arg.text.field);
}

template <class Record, class Inner>
void read_entry(Record& record, const Nested<Record, Inner>& nested, const Matches& m) {
  record.*nested.member = read_record<Inner>(m);
}

template <class Record, class Command>
void read_entry(Record& record, const SubcommandSlot<Record, Command>& slot, const Matches& m) {
  const auto selected = m.command().get_subcommands();
  record.*slot.member = commands_from_matches(selected.empty() ? nullptr : selected.front());
}

// A record filled from its `kArgs` table, field by field in table order.
template <class Record>
Record read_record(const Matches& m) {
  Record record{};
  std::apply([&](const auto&... entry) { (read_entry(record, entry, m), ...); }, Record::kArgs);
  return record;
}

// builders[k] reads alternative k of CliCommand, the subcommand kSubcommandNames[k].
using Builder = CliCommand (*)(const Matches&);

template <std::size_t K>
CliCommand build(const Matches& m) {
  return CliCommand(std::in_place_index<K>,
                    read_record<std::variant_alternative_t<K, CliCommand>>(m));
}

template <std::size_t... K>
constexpr std::array<Builder, sizeof...(K)> make_builders(std::index_sequence<K...>) {
  return {&build<K>...};
}

constexpr auto kBuilders = make_builders(std::make_index_sequence<kSubcommandCount>{});

CLI::ExtrasError unknown_subcommand_error(const std::string& name) {
  return CLI::ExtrasError("the subcommand '" + name + "' wasn't recognized",
                          CLI::ExitCodes::ExtrasError);
}

const CLI::App* find_subcommand(const CLI::App& app, const std::string& name) {
  const auto found =
      app.get_subcommands([&name](const CLI::App* sub) { return sub->get_name() == name; });
  return found.empty() ? nullptr : found.front();
}

// The `help` subcommand: the program's help, or the help of the subcommand it names.
std::string help_text(const CLI::App& app, const CLI::App& help) {
  const CLI::Option* target = help.get_option_no_throw(std::string(kHelpTarget));
  const auto& formatter = *app.get_formatter();
  if (target == nullptr || target->count() == 0) {
    return formatter.make_help(&app, std::string(kProgramName), CLI::AppFormatMode::Normal);
  }
  const std::string& name = target->results().front();
  const CLI::App* sub = find_subcommand(app, name);
  if (sub == nullptr) throw unknown_subcommand_error(name);
  return formatter.make_help(sub, std::string(kProgramName) + " " + name,
                             CLI::AppFormatMode::Normal);
}

// CLI11 reports a word that names no subcommand as a missing subcommand; name
// the word instead.
std::optional<CLI::ExtrasError> unrecognised_subcommand(const CLI::App& app,
                                                        const CLI::ParseError& error) {
  if (dynamic_cast<const CLI::RequiredError*>(&error) == nullptr) return std::nullopt;
  if (!app.get_subcommands().empty()) return std::nullopt;
  const auto left = app.remaining();
  if (left.empty()) return std::nullopt;
  return unknown_subcommand_error(left.front());
}

bool is_decimal_integer(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// `ioc-add VALUE ITEM_ID` reads the id as TYPE, and CLI11 then reports the
// id as missing: say what happened instead.
std::optional<CLI::RequiredError> item_id_read_as_type(const CLI::App& app,
                                                       const CLI::ParseError& error) {
  if (dynamic_cast<const CLI::RequiredError*>(&error) == nullptr) return std::nullopt;
  const CLI::App* sub = find_subcommand(app, std::string(IocAdd::kName));
  if (sub == nullptr || !sub->parsed()) return std::nullopt;
  const CLI::Option* type = sub->get_option_no_throw(value_name("type"));
  const CLI::Option* item_id = sub->get_option_no_throw(value_name("item_id"));
  if (type == nullptr || item_id == nullptr || item_id->count() != 0 || type->count() != 1) {
    return std::nullopt;
  }
  const std::string& given = type->results().front();
  if (!is_decimal_integer(given)) return std::nullopt;
  return CLI::RequiredError(
      "ITEM_ID is required: \"" + given +
          "\" was read as TYPE, the second argument; give the type before the item id "
          "(ioc-add VALUE TYPE ITEM_ID, with \"\" as TYPE to guess it from the value)",
      CLI::ExitCodes::RequiredError);
}

bool looks_like_option(std::string_view arg) {
  if (arg.starts_with("--")) return arg.size() > 2;
  return arg.size() > 1 && arg.front() == '-' && ascii::is_alpha(arg[1]);
}

// The one option of `command` whose name ends in the words of `unknown`
// ("--url" in add-tag: "--item-url"), or nothing.
std::optional<std::string> option_ending_in(const CLI::App& command, std::string_view unknown) {
  if (!unknown.starts_with("--")) return std::nullopt;
  const std::string ending = "-" + std::string(unknown.substr(2));
  const auto found = command.get_options(
      [&](const CLI::Option* option) { return option->get_name().ends_with(ending); });
  if (found.size() != 1) return std::nullopt;
  return found.front()->get_name();
}

// An option no command knows is named, whatever the parse missed after it
// ("ioc-add 1.2.3.4 --foo 4" reads "4" as TYPE and then misses ITEM_ID). The
// options (or, when nothing else went wrong, all the arguments left over)
// are named in command-line order.
std::optional<CLI::ExtrasError> unknown_option(const CLI::App& app, const CLI::ParseError& error,
                                               const std::vector<std::string>& args) {
  const bool left_over = dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr;
  const std::vector<std::string> missed = app.remaining(true);
  std::vector<std::string> options;
  for (const std::string& arg : args) {
    if ((left_over || looks_like_option(arg)) && std::ranges::find(missed, arg) != missed.end()) {
      options.push_back(console_safe(arg));
    }
  }
  if (options.empty()) return std::nullopt;
  std::reverse(options.begin(), options.end());  // the error joins them from the last
  CLI::ExtrasError extras(options);
  const auto selected = app.get_subcommands();
  if (selected.empty()) return extras;
  for (const std::string& option : options) {
    if (const auto meant = option_ending_in(*selected.front(), option)) {
      return CLI::ExtrasError(
          std::string(extras.what()) + "; " + selected.front()->get_name() + " takes " + *meant,
          CLI::ExitCodes::ExtrasError);
    }
  }
  return extras;
}

// An artifact kind must be one of the schema's: a misspelt kind would be
// stored under a name no export asks for, or export nothing. The rule-folder
// import takes the kind in any ASCII case and stores it in lower case.
void check_artifact_kind(CliCommand& command) {
  std::string* kind = nullptr;
  if (auto* add = std::get_if<AddArtifact>(&command)) kind = &add->kind;
  if (auto* exported = std::get_if<ExportArtifacts>(&command)) kind = &exported->kind;
  if (auto* imported = std::get_if<IngestOther>(&command)) {
    if (extract::is_artifact_kind(ascii::to_lower(imported->kind))) {
      imported->kind = ascii::to_lower(imported->kind);
    }
    kind = &imported->kind;
  }
  if (kind == nullptr || extract::is_artifact_kind(*kind)) return;
  const std::string shown = is_valid_utf8(*kind) ? " '" + console_safe(*kind) + "'" : "";
  throw CLI::ValidationError(
      "invalid value" + shown + " for '--kind': expected one of " + extract::artifact_kind_list(),
      CLI::ExitCodes::ValidationError);
}

// A feed is read from the web: a file name given instead of its URL would
// reach the HTTP client as a host name ("feeds.xml") and fail as one.
void check_feed_url(const CliCommand& command) {
  const auto* single = std::get_if<IngestSingleFeed>(&command);
  if (single == nullptr) return;
  const auto url = Url::parse(single->url);
  if (url && (url->scheme() == "http" || url->scheme() == "https")) return;
  throw CLI::ValidationError("invalid value '" + console_safe(single->url) +
                                 "' for URL: expected the feed's URL (http:// or https://)",
                             CLI::ExitCodes::ValidationError);
}

CLI::ValidationError empty_path_error(std::string_view option, std::string_view what) {
  return CLI::ValidationError(std::string(option) + ": an empty path names no " +
                                  std::string(what) + "; give the " + std::string(what) + "'s path",
                              CLI::ExitCodes::ValidationError);
}

// An option written "--NAME=" with nothing after "=": CLI11 would take the
// next word as its value ("--db= stats" names a database "stats"). An option
// that takes a path is refused, naming it, as an empty database path is; any
// other option reads the empty value it spells, as "--NAME ''" does. Nothing
// after "--" is an option.
std::vector<std::string> empty_values_apart(const std::vector<std::string>& args) {
  static const std::vector<ArgText> texts = every_arg_text();
  std::vector<std::string> out;
  bool options_ended = false;
  for (std::size_t index = 0; index < args.size(); ++index) {
    const std::string& arg = args[index];
    options_ended = options_ended || (index > 0 && arg == "--");
    const bool empty_value = index > 0 && !options_ended && arg.starts_with("--") &&
                             arg.size() > 3 && arg.find('=') == arg.size() - 1;
    if (!empty_value) {
      out.push_back(arg);
      continue;
    }
    // One name may be declared by several subcommands: it is a path when
    // any of them takes one there.
    const std::string name = arg.substr(0, arg.size() - 1);
    bool takes_value = false;
    for (const ArgText& text : texts) {
      if (text.form == Form::flag || text.form == Form::positional ||
          text.form == Form::optional_positional || option_name(text.field) != name) {
        continue;
      }
      if (!text.path_of.empty()) throw empty_path_error(name, text.path_of);
      takes_value = true;
    }
    if (!takes_value) {
      out.push_back(arg);
      continue;
    }
    out.push_back(name);
    out.emplace_back();
  }
  return out;
}

// An empty database path would open SQLite's temporary database, whose
// writes are lost when the run ends: no option may name it. A URI name that
// chooses SQLite's file layer ("vfs=") would reach the database's files
// without the checks of the program's own: no option or variable may name
// one.
void check_database_path(std::string_view option, const std::string& path) {
  if (path.empty()) throw empty_path_error(option, "database");
  if (const auto vfs = db::uri_vfs_parameter(path)) {
    throw CLI::ValidationError(std::string(option) + ": " + db::vfs_refusal(console_safe(*vfs)),
                               CLI::ExitCodes::ValidationError);
  }
}

void check_database_paths(const Cli& cli, const EnvLookup& env) {
  check_database_path("--db", cli.db);
  if (const auto* ingest = std::get_if<TaxiiIngest>(&cli.command)) {
    check_database_path("--db-path", ingest->db_path);
  }
  if (const auto* serve = std::get_if<TaxiiServe>(&cli.command)) {
    if (serve->args.db_path) {
      check_database_path("--db-path", *serve->args.db_path);
    } else if (const auto path = env(kDbPathVariable.data()); path && !path->empty()) {
      check_database_path(kDbPathVariable, *path);
    }
  }
}

// Whether the command line typed the program's own option `field`; a
// subcommand's option of the same name is another option.
bool typed_at_top_level(const CLI::App& app, std::string_view field) {
  const CLI::Option* option = app.get_option_no_throw(option_name(field));
  return option != nullptr && option->count() > 0;
}

}  // namespace

CliCommand commands_from_matches(const CLI::App* subcommand) {
  if (subcommand == nullptr) {
    throw CLI::RequiredError("a subcommand is required but one was not provided",
                             CLI::ExitCodes::RequiredError);
  }
  const std::string& name = subcommand->get_name();
  for (std::size_t k = 0; k < kSubcommandCount; ++k) {
    if (kSubcommandNames[k] == name) return kBuilders[k](Matches(*subcommand));
  }
  throw unknown_subcommand_error(name);
}

TaxiiServeArgs taxii_serve_args_from_matches(const CLI::App& matches) {
  return read_record<TaxiiServeArgs>(Matches(matches));
}

ParseOutcome parse_cli_args(const std::vector<std::string>& typed, const EnvLookup& env) {
  auto app = build_cli_command(env);
  if (typed.size() <= 1) return ParseExit{.status = 2, .out = {}, .err = app->help()};
  std::vector<std::string> args = typed;
  try {
    args = empty_values_apart(typed);
    // CLI11 takes the arguments after the program path, last one first.
    std::vector<std::string> reversed(args.rbegin(), std::prev(args.rend()));
    parse_with_cli11(*app, reversed);
    const auto selected = app->get_subcommands();
    if (!selected.empty() && selected.front()->get_name() == kHelpSubcommand) {
      return ParseExit{.status = 0, .out = help_text(*app, *selected.front()), .err = {}};
    }
    Cli cli = read_record<Cli>(Matches(*app));
    cli.feeds_typed = typed_at_top_level(*app, "feeds");
    check_artifact_kind(cli.command);
    check_feed_url(cli.command);
    check_database_paths(cli, env);
    return cli;
  } catch (const CLI::ParseError& error) {
    std::ostringstream out;
    std::ostringstream err;
    int code = 0;
    if (const auto unknown = unrecognised_subcommand(*app, error)) {
      code = app->exit(*unknown, out, err);
    } else if (const auto option = unknown_option(*app, error, args)) {
      code = app->exit(*option, out, err);
    } else if (const auto misread = item_id_read_as_type(*app, error)) {
      code = app->exit(*misread, out, err);
    } else {
      code = app->exit(error, out, err);
    }
    return ParseExit{.status = code == 0 ? 0 : 2, .out = out.str(), .err = err.str()};
  }
}

}  // namespace zelvo::cli
