#include "cli/parse_cli.hpp"

#include <CLI/CLI.hpp>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <type_traits>
#include <utility>

#include "cli/cli_matches.hpp"

namespace zelvo::cli {
namespace {

template <class T>
using Tag = std::type_identity<T>;

// Variants without fields.
template <class T>
requires std::is_empty_v<T> T read(const Matches&, Tag<T>) { return {}; }

Ingest read(const Matches& m, Tag<Ingest>) {
  return {.feeds = m.text("feeds"),
          .sources = m.text("sources"),
          .concurrency = m.unsigned64("concurrency"),
          .timeout = m.unsigned64("timeout")};
}

List read(const Matches& m, Tag<List>) {
  return {.limit = m.unsigned64("limit"), .include_junk = m.flag("include_junk")};
}

Export read(const Matches& m, Tag<Export>) {
  return {
      .out = m.text("out"), .limit = m.unsigned64("limit"), .include_junk = m.flag("include_junk")};
}

ExportIocs read(const Matches& m, Tag<ExportIocs>) {
  return {
      .out = m.text("out"), .limit = m.unsigned64("limit"), .include_junk = m.flag("include_junk")};
}

Stats read(const Matches& m, Tag<Stats>) {
  return {.days = m.non_negative64("days"), .include_junk = m.flag("include_junk")};
}

IngestTwitter read(const Matches& m, Tag<IngestTwitter>) {
  return {.twitter = m.text("twitter"),
          .bearer = m.optional_text("bearer"),
          .max_results = m.unsigned8("max_results"),
          .lang = m.text("lang"),
          .concurrency = m.unsigned64("concurrency"),
          .timeout = m.unsigned64("timeout")};
}

IngestTwitterUsers read(const Matches& m, Tag<IngestTwitterUsers>) {
  return {.twitter = m.text("twitter"),
          .bearer = m.optional_text("bearer"),
          .max_results = m.unsigned8("max_results"),
          .exclude_retweets = m.flag("exclude_retweets"),
          .exclude_replies = m.flag("exclude_replies"),
          .concurrency = m.unsigned64("concurrency"),
          .timeout = m.unsigned64("timeout")};
}

AddTag read(const Matches& m, Tag<AddTag>) {
  return {.item_url = m.text("item_url"), .name = m.text("name"), .kind = m.text("kind")};
}

ListTags read(const Matches& m, Tag<ListTags>) { return {.item_url = m.text("item_url")}; }

FindByTag read(const Matches& m, Tag<FindByTag>) {
  return {
      .name = m.text("name"), .days = m.signed64("days"), .include_junk = m.flag("include_junk")};
}

AddArtifact read(const Matches& m, Tag<AddArtifact>) {
  return {.item_url = m.text("item_url"),
          .kind = m.text("kind"),
          .name = m.text("name"),
          .file = m.optional_text("file"),
          .content = m.optional_text("content")};
}

ListArtifacts read(const Matches& m, Tag<ListArtifacts>) {
  return {.item_url = m.text("item_url")};
}

ExportArtifacts read(const Matches& m, Tag<ExportArtifacts>) {
  return {.kind = m.text("kind"),
          .out = m.text("out"),
          .days = m.signed64("days"),
          .include_junk = m.flag("include_junk"),
          .limit = m.unsigned64("limit")};
}

AutoExport read(const Matches& m, Tag<AutoExport>) {
  return {.feeds = m.text("feeds"),
          .sources = m.text("sources"),
          .out_dir = m.text("out_dir"),
          .days = m.signed64("days"),
          .include_junk = m.flag("include_junk"),
          .webhook_url = m.optional_text("webhook_url"),
          .webhook_header = m.texts("webhook_header"),
          .concurrency = m.unsigned64("concurrency"),
          .timeout = m.unsigned64("timeout")};
}

IngestSingleFeed read(const Matches& m, Tag<IngestSingleFeed>) { return {.url = m.text("url")}; }

IngestSingle read(const Matches& m, Tag<IngestSingle>) {
  return {.url = m.text("url"), .source = m.optional_text("source")};
}

IocAdd read(const Matches& m, Tag<IocAdd>) {
  return {.value = m.text("value"),
          .type = m.optional_text("type"),
          .item_id = m.optional_signed64("item_id")};
}

IocImport read(const Matches& m, Tag<IocImport>) {
  return {.file = m.text("file"), .item_id = m.optional_signed64("item_id")};
}

IngestOther read(const Matches& m, Tag<IngestOther>) {
  return {.dir = m.text("dir"), .kind = m.text("kind")};
}

ExportStix read(const Matches& m, Tag<ExportStix>) { return {.out = m.text("out")}; }

ExportIocsCsv read(const Matches& m, Tag<ExportIocsCsv>) { return {.out = m.text("out")}; }

SummarizeOne read(const Matches& m, Tag<SummarizeOne>) { return {.id = m.signed64("id")}; }

UpdateTechniques read(const Matches& m, Tag<UpdateTechniques>) { return {.id = m.signed64("id")}; }

TaxiiServe read(const Matches& m, Tag<TaxiiServe>) {
  return {.args = taxii_serve_args_from_matches(m.command())};
}

IngestStix read(const Matches& m, Tag<IngestStix>) {
  return {.path = m.path("path"), .source = m.text("source"), .source_url = m.text("source_url")};
}

BulkImportIocs read(const Matches& m, Tag<BulkImportIocs>) {
  return {.path = m.path("path"), .source = m.text("source"), .source_url = m.text("source_url")};
}

TaxiiIngest read(const Matches& m, Tag<TaxiiIngest>) {
  return {.server = m.text("server"),
          .api_root = m.text("api_root"),
          .collection = m.text("collection"),
          .db_path = m.text("db_path"),
          .api_key = m.text("api_key")};
}

IngestPdfUrl read(const Matches& m, Tag<IngestPdfUrl>) {
  return {.url = m.text("url"), .source = m.optional_text("source")};
}

BackfillTags read(const Matches& m, Tag<BackfillTags>) {
  return {.days = m.optional_signed64("days")};
}

// builders[k] reads alternative k of CliCommand, the subcommand kSubcommandNames[k].
using Builder = CliCommand (*)(const Matches&);

template <std::size_t K>
CliCommand build(const Matches& m) {
  return CliCommand(std::in_place_index<K>,
                    read(m, Tag<std::variant_alternative_t<K, CliCommand>>{}));
}

template <std::size_t... K>
constexpr std::array<Builder, sizeof...(K)> make_builders(std::index_sequence<K...>) {
  return {&build<K>...};
}

constexpr auto kBuilders = make_builders(std::make_index_sequence<kSubcommandCount>{});

Cli cli_from_matches(const CLI::App& app) {
  const Matches top(app);
  const auto selected = app.get_subcommands();
  Cli cli;
  cli.db = top.text("db");
  cli.command = commands_from_matches(selected.empty() ? nullptr : selected.front());
  cli.feeds = top.text("feeds");
  cli.sources = top.text("sources");
  cli.concurrency = top.unsigned64("concurrency");
  cli.timeout = top.unsigned64("timeout");
  return cli;
}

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
  const Matches m(matches);
  return {.bind = m.text("bind"),
          .api_key = m.optional_text("api_key"),
          .db_path = m.optional_text("db_path")};
}

ParseOutcome parse_cli_args(const std::vector<std::string>& args, const EnvLookup& env) {
  auto app = build_cli_command(env);
  if (args.size() <= 1) return ParseExit{.status = 2, .out = {}, .err = app->help()};
  // CLI11 takes the arguments after the program path, last one first.
  std::vector<std::string> reversed(args.rbegin(), std::prev(args.rend()));
  try {
    app->parse(reversed);
    const auto selected = app->get_subcommands();
    if (!selected.empty() && selected.front()->get_name() == kHelpSubcommand) {
      return ParseExit{.status = 0, .out = help_text(*app, *selected.front()), .err = {}};
    }
    return cli_from_matches(*app);
  } catch (const CLI::ParseError& error) {
    std::ostringstream out;
    std::ostringstream err;
    int code = 0;
    if (const auto unknown = unrecognised_subcommand(*app, error)) {
      code = app->exit(*unknown, out, err);
    } else {
      code = app->exit(error, out, err);
    }
    return ParseExit{.status = code == 0 ? 0 : 2, .out = out.str(), .err = err.str()};
  }
}

Cli parse_cli(int argc, const char* const* argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto outcome = parse_cli_args(args, process_environment());
  if (auto* cli = std::get_if<Cli>(&outcome)) return std::move(*cli);
  const auto& exit = std::get<ParseExit>(outcome);
  std::cout << exit.out << std::flush;
  std::cerr << exit.err << std::flush;
  std::exit(exit.status);
}

}  // namespace zelvo::cli
