#include "cli/cli_definition.hpp"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "cli/cli_model.hpp"
#include "cli/settings.hpp"

namespace zelvo::cli {
namespace {

enum class Form {
  option,               // single value with a default
  required_option,      // single value, must be given
  optional_option,      // single value, absent when not given
  env_option,           // single value, default from the environment, required without it
  flag,                 // no value; `default_text` is "true" or "false"
  repeated_option,      // one value per occurrence, any number of occurrences
  positional,           // required positional argument
  optional_positional,  // positional argument that may be left out
};

struct Arg {
  std::string_view field;
  Form form;
  std::string_view default_text;  // for env_option: the variable's name
  std::string_view help;
};

struct SubcommandSpec {
  std::string_view name;
  std::string_view about;
  std::vector<Arg> args;
};

Arg option(std::string_view field, std::string_view default_text, std::string_view help = {}) {
  return {field, Form::option, default_text, help};
}
Arg required_option(std::string_view field, std::string_view help = {}) {
  return {field, Form::required_option, {}, help};
}
Arg optional_option(std::string_view field, std::string_view help = {}) {
  return {field, Form::optional_option, {}, help};
}
Arg flag(std::string_view field, std::string_view help = {}) {
  return {field, Form::flag, "false", help};
}
Arg flag_on_by_default(std::string_view field) { return {field, Form::flag, "true", {}}; }
Arg repeated_option(std::string_view field, std::string_view help) {
  return {field, Form::repeated_option, {}, help};
}
Arg option_from_environment(std::string_view field, std::string_view variable) {
  return {field, Form::env_option, variable, {}};
}
Arg positional(std::string_view field, std::string_view help = {}) {
  return {field, Form::positional, {}, help};
}
Arg optional_positional(std::string_view field, std::string_view help = {}) {
  return {field, Form::optional_positional, {}, help};
}

const std::vector<Arg>& top_level_args() {
  static const std::vector<Arg> args = {
      option("db", "ti.db", "SQLite DB path"),
      option("feeds", "feeds.yaml", "Path to feeds.yaml"),
      option("sources", "sources.yaml", "Path to sources.yaml (optional)"),
      option("concurrency", "6", "Max parallel feed/article tasks"),
      option("timeout", "30", "HTTP request timeout (seconds)"),
  };
  return args;
}

// Every subcommand in the order of the help listing (the order of CliCommand).
const std::vector<SubcommandSpec>& subcommand_specs() {
  static const std::vector<SubcommandSpec> specs = {
      {"ingest",
       "Ingest feeds",
       {option("feeds", "feeds.yaml"), option("sources", "sources.yaml"),
        option("concurrency", "8", "Concurrency (simultaneous HTTP requests)"),
        option("timeout", "20", "HTTP timeout seconds")}},
      {"list",
       "List items (table) ordered by earliest publish time",
       {option("limit", "50"), flag("include_junk", "Include junk items")}},
      {"retain",
       "Apply retention: mark >7d as junk, delete >30d (junk IOCs do not get encriched)",
       {}},
      {"export",
       "Export items to CSV for Excel",
       {option("out", "output.csv"), option("limit", "1000"),
        flag("include_junk", "Include junk items too")}},
      {"export-iocs",
       "Export extracted IOCs to CSV",
       {option("out", "iocs.csv"), option("limit", "5000"),
        flag("include_junk", "Include items marked as junk")}},
      {"stats",
       "Show high-level stats (last N days)",
       {option("days", "14"), flag("include_junk", "Include items marked as junk")}},
      {"ingest-twitter",
       "Ingest recent tweets for hashtags and accounts (requires X/Twitter API Bearer) (Under "
       "Construction)",
       {option("twitter", "twitter.yaml"),
        optional_option("bearer", "Override bearer from CLI or env if not in YAML"),
        option("max_results", "50"), option("lang", "en"), option("concurrency", "6"),
        option("timeout", "20")}},
      {"ingest-twitter-users",
       "Ingest recent tweets for specific users (user timeline API) (Under Construction)",
       {option("twitter", "twitter.yaml"), optional_option("bearer"), option("max_results", "5"),
        flag_on_by_default("exclude_retweets"), flag_on_by_default("exclude_replies"),
        option("concurrency", "3"), option("timeout", "20")}},
      {"add-tag",
       "Add a tag to an item",
       {required_option("item_url"), required_option("name"), option("kind", "custom")}},
      {"list-tags", "List tags for an item", {required_option("item_url")}},
      {"find-by-tag",
       "Find items by tag (last N days)",
       {required_option("name"), option("days", "14"), flag("include_junk")}},
      {"add-artifact",
       "Attach an artifact (rule/playbook) to an item",
       {required_option("item_url"), required_option("kind"), option("name", ""),
        optional_option("file", "Provide either --file or --content (file takes precedence)"),
        optional_option("content")}},
      {"list-artifacts", "List artifacts for an item", {required_option("item_url")}},
      {"export-artifacts",
       "Export all artifacts of a kind (optionally last N days) to a file",
       {required_option("kind"), option("out", "artifacts.ndjson"), option("days", "0"),
        flag("include_junk"), option("limit", "100000")}},
      {"auto-export",
       "Ingest, then export articles + IOCs; optionally push IOCs to a webhook (JSON)",
       {option("feeds", "feeds.yaml"), option("sources", "sources.yaml"), option("out_dir", "."),
        option("days", "14", "Days cutoff for exports (default 14)"),
        flag("include_junk", "Include junk items in exports"),
        optional_option("webhook_url",
                        "Optional webhook URL to POST IOCs JSON (e.g., Splunk HEC / custom "
                        "collector)"),
        repeated_option("webhook_header",
                        "Optional extra header for webhook POST, repeatable, e.g. "
                        "--webhook-header \"Authorization: Splunk <token>\""),
        option("concurrency", "8", "Concurrency for ingest"),
        option("timeout", "20", "HTTP timeout (seconds) for ingest/webhook")}},
      {"ingest-single-feed",
       "Ingest Single Feed",
       {positional("url", "RSS/Atom feed URL to ingest once (debug/testing)")}},
      {"ingest-single", "Ingest a Single URL", {positional("url"), optional_positional("source")}},
      {"ioc-add",
       "Add a single IOC manually (defanged or normal)",
       {positional("value", "IOC value (defanged or normal)"),
        optional_positional(
            "type", "Optional IOC type override (ip, domain, url, md5, sha1, sha256, email, cve)"),
        optional_positional("item_id", "Optional item id to attach this IOC to")}},
      {"ioc-import",
       "Import IOCs from a text file (one per line, or value,type)",
       {positional("file", "Path to a text file containing IOCs"),
        optional_positional("item_id", "Optional item id to attach these IOCs to")}},
      {"ingest-yesterday-only", "Ingest past 24 hours sources from feeds", {}},
      {"ingest-other",
       "Ingest other kinds of Rules as text",
       {required_option("dir"), required_option("kind")}},
      {"extract-iocs-from-rules", "IOC Extraction from Rules (under construction)", {}},
      {"enrich-iocs", "IOC Enrichment via VirusTotal and URLHaus", {}},
      {"export-stix",
       "Export ingested IOCs to STIX format",
       {option("out", "exports/iocs_stix.json")}},
      {"export-iocs-csv", "Export IOCs to CSV format", {option("out", "exports/iocs.csv")}},
      {"summarize-batch", "Summarize all items at once", {}},
      {"summarize-one", "Summarize Item by ID", {positional("id")}},
      {"update-techniques", "Generate MITRE techniques for an Item ID", {positional("id")}},
      {"taxii-serve",
       "Zelvo TI read-only local  TAXII 2.1 API",
       {option("bind", "127.0.0.1:8080", "Bind address, e.g. 127.0.0.1:8080 or 0.0.0.0:8080"),
        optional_option("api_key", "API key for Authorization: Bearer <key>"),
        optional_option("db_path", "Optional DB path; if omitted, uses ZELVO_TI_DB")}},
      {"ingest-stix",
       "Offline STIX bundle Import",
       {positional("path"), option("source", "STIX Import"), option("source_url", "file://local")}},
      {"bulk-import-iocs",
       "Import IOCs in bulk via CSV",
       {positional("path"), option("source", "IOC Import"), option("source_url", "file://local")}},
      {"taxii-ingest",
       "Ingest IOCs via TAXII from a TAXII server (Defaults to MITRE's TAXII server')",
       {option("server", settings::kTaxiiServerUrl), option("api_root", "/api/"),
        option("collection", "Enterprise ATT&CK"),
        option_from_environment("db_path", kDbPathVariable), option("api_key", "")}},
      {"ingest-pdf-url",
       "Ingest a PDF report and extract IOCs,TTPs,YARA Rules etc",
       {required_option("url", "PDF URL (e.g. https://.../report.pdf)"),
        optional_option("source", "Optional override for the source label stored in DB")}},
      {"backfill-tags",
       "Reprocess items to detect and backfill CVE and malware-family tags",
       {optional_positional("days")}},
      {"reset-db", "Drop all tables and start fresh (DANGEROUS)", {}},
  };
  return specs;
}

void add_arg(CLI::App& app, const Arg& arg, const EnvLookup& env) {
  const std::string help(arg.help);
  const bool is_positional = arg.form == Form::positional || arg.form == Form::optional_positional;
  CLI::Option* opt = nullptr;
  if (arg.form == Form::flag) {
    opt = app.add_flag(option_name(arg.field), help);
    // Given once, a flag sets its field; a second occurrence or "--flag=false" is refused.
    opt->multi_option_policy(CLI::MultiOptionPolicy::Throw)->disable_flag_override();
    opt->default_str(std::string(arg.default_text));
    return;
  }
  opt = app.add_option(is_positional ? value_name(arg.field) : option_name(arg.field), help);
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
      const auto value = env(std::string(arg.default_text));
      if (value && !value->empty()) {
        opt->default_str(*value);
      } else {
        opt->required();
      }
      opt->option_text(value_name(arg.field) + " [env: " + std::string(arg.default_text) + "]");
      break;
    }
    case Form::repeated_option:
      opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
      break;
    case Form::optional_option:
    case Form::optional_positional:
    case Form::flag:
      break;
  }
}

// Usage errors: the parser's message, the usage line of the command involved
// and a pointer to --help, all on standard error.
std::string usage_error_message(const CLI::App* app, const CLI::Error& error) {
  std::string name(kProgramName);
  const CLI::App* command = app;
  if (const auto selected = app->get_subcommands(); !selected.empty()) {
    command = selected.front();
    name += " " + command->get_name();
  }
  return "error: " + std::string(error.what()) + "\n\n" +
         CLI::Formatter().make_usage(command, name) + "\nFor more information, try '--help'.\n";
}

}  // namespace

std::string option_name(std::string_view field) {
  std::string name = "--";
  for (char c : field) name += c == '_' ? '-' : c;
  return name;
}

std::string value_name(std::string_view field) {
  std::string name;
  for (char c : field) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

EnvLookup process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

void add_subcommands(CLI::App& app, const EnvLookup& env) {
  const auto& specs = subcommand_specs();
  if (specs.size() != kSubcommandCount) throw std::logic_error("subcommand table out of step");
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const auto& spec = specs[i];
    if (spec.name != kSubcommandNames[i]) throw std::logic_error("subcommand table out of step");
    CLI::App* sub = app.add_subcommand(std::string(spec.name), std::string(spec.about));
    for (const auto& arg : spec.args) add_arg(*sub, arg, env);
  }
  CLI::App* help = app.add_subcommand(std::string(kHelpSubcommand),
                                      "Print this message or the help of the given subcommand");
  help->add_option(std::string(kHelpTarget), "The subcommand whose help to print");
}

std::unique_ptr<CLI::App> build_cli_command(const EnvLookup& env) {
  auto app = std::make_unique<CLI::App>(std::string(kAboutText), std::string(kProgramName));
  app->set_version_flag("-V,--version",
                        std::string(kProgramName) + " " + std::string(kVersionText));
  app->require_subcommand(1);
  app->failure_message(usage_error_message);
  app->get_formatter()->column_width(34);
  for (const auto& arg : top_level_args()) add_arg(*app, arg, env);
  add_subcommands(*app, env);
  return app;
}

}  // namespace zelvo::cli
