/*
 * Tests the command-line parser by feeding it argument lists and a fake environment, then checking
 * the outcome it returns. The outcome is a variant: either a Cli holding the top-level options and
 * the chosen subcommand, or a ParseExit carrying a status, standard output text and standard error
 * text for help, version and usage errors. `parse` prepends a program path and wraps a map as the
 * environment lookup, so no case reads the real process environment. Two parameterized suites hold
 * the main tables: lines that must yield an exact Cli, and lines that must fail with status 2.
 * Standalone tests then pin help layout, message wording, the order in which errors are found, and
 * the helpers `commands_from_matches`, `taxii_serve_args_from_matches` and `subcommand_name`.
 */
#include "cli/parse_cli.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/settings.hpp"

namespace zelvo::cli {
namespace {

using ::testing::HasSubstr;

using Env = std::map<std::string, std::string>;

// The lambda captures the map by value, so the returned lookup outlives the caller's map,
// including the empty temporary that `parse` uses as its default. A name that is absent yields
// nullopt, but a name set to "" yields an empty string; TaxiiIngestWithEmptyVariable relies on
// that difference.
EnvLookup lookup(const Env& env) {
  return [env](const std::string& name) -> std::optional<std::string> {
    const auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
}

// Arguments are taken by value so the program path can be inserted in front, mirroring argv. Cases
// therefore list only the words after the program name. With the default env, every variable
// lookup returns nullopt.
ParseOutcome parse(std::vector<std::string> args, const Env& env = {}) {
  args.insert(args.begin(), "/opt/zelvo/zelvo-ti");
  return parse_cli_args(args, lookup(env));
}

// A Cli with the top-level defaults around `command`.
Cli with_defaults(CliCommand command) {
  // These are the top-level defaults the help text also shows, for example "--concurrency
  // CONCURRENCY=6". Designated initializers must follow Cli's member order, which is the same
  // order that the AllTopLevelOptions case relies on with plain positional initialization.
  return Cli{.db = "ti.db",
             .command = std::move(command),
             .feeds = "feeds.yaml",
             .sources = "sources.yaml",
             .concurrency = 6,
             .timeout = 30};
}

// Only db, concurrency and timeout are overridden here; feeds and sources keep their defaults.
// Cases that change feeds or sources therefore spell out the Cli in full, as
// IngestIgnoresTopLevelFeeds does.
Cli with_top(CliCommand command, std::string db, std::uint64_t concurrency, std::uint64_t timeout) {
  Cli cli = with_defaults(std::move(command));
  cli.db = std::move(db);
  cli.concurrency = concurrency;
  cli.timeout = timeout;
  return cli;
}

// The empty db_path is never an accepted parse result, since taxii-ingest without a path is a
// usage error. This value serves only as a base for `taxii_ingest_with_db`, which always sets the
// path.
const TaxiiIngest kTaxiiIngestDefaults{.server = std::string(settings::kTaxiiServerUrl),
                                       .api_root = "/api/",
                                       .collection = "Enterprise ATT&CK",
                                       .db_path = "",
                                       .api_key = std::nullopt};

// Copies the defaults and fills in the one field that every accepted taxii-ingest line must
// supply, either from --db-path or from ZELVO_TI_DB.
TaxiiIngest taxii_ingest_with_db(std::string db_path) {
  TaxiiIngest command = kTaxiiIngestDefaults;
  command.db_path = std::move(db_path);
  return command;
}

// `name` becomes the test-name suffix through the instantiation's name generator. Each name must
// therefore be unique within the suite and use only characters allowed in a test name. `env`
// defaults to empty, meaning no variables are set.
struct ParsedCase {
  std::string name;
  std::vector<std::string> args;
  Env env{};
  Cli expected;
};

// GoogleTest finds this overload by argument-dependent lookup. Failure messages then show the case
// name instead of a byte dump of the whole struct.
void PrintTo(const ParsedCase& c, std::ostream* os) { *os << c.name; }

class ParsesTo : public ::testing::TestWithParam<ParsedCase> {};

// Each case parses its own args and env, then compares the full Cli against the expected value.
TEST_P(ParsesTo, ExpectedCli) {
  const auto& c = GetParam();
  auto outcome = parse(c.args, c.env);
  // A parse that stopped early fails here with its status and both texts. A wrong usage error is
  // then readable directly, rather than surfacing as a bad_variant_access thrown from std::get
  // below.
  if (const auto* exit = std::get_if<ParseExit>(&outcome)) {
    FAIL() << "status " << exit->status << "\n" << exit->err << exit->out;
  }
  // The whole Cli is compared, so any field the parser sets differently also fails the case, not
  // just the field the case is about, including defaults of the subcommand.
  EXPECT_EQ(std::get<Cli>(outcome), c.expected);
}

// The subcommand's own defaults differ from the top level: concurrency 8 and timeout 20 instead of
// 6 and 30. It also has separate feeds and sources fields.
const AutoExport kAutoExportDefaults{.feeds = "feeds.yaml",
                                     .sources = "sources.yaml",
                                     .out_dir = ".",
                                     .days = 14,
                                     .include_junk = false,
                                     .webhook_url = std::nullopt,
                                     .webhook_header = {},
                                     .concurrency = 8,
                                     .timeout = 20};

// Headers are kept in the order given. WebhookHeadersInOrder passes two and expects both, in
// sequence, after --webhook-header is repeated.
AutoExport auto_export_with_headers(std::vector<std::string> headers) {
  AutoExport command = kAutoExportDefaults;
  command.webhook_header = std::move(headers);
  return command;
}

// max_results is one byte wide. The cases accept 0 and 255, and MaxResults256 checks that 256 is
// refused rather than wrapped to 0.
IngestTwitter twitter_with_max(std::uint8_t max_results) {
  return {.twitter = "twitter.yaml",
          .bearer = std::nullopt,
          .max_results = max_results,
          .lang = "en",
          .concurrency = 6,
          .timeout = 20};
}

// Both exclude flags default to true, and giving them keeps true. "--exclude-replies=false" is a
// usage error, so the command line offers no way to turn them off.
const IngestTwitterUsers kTwitterUsersDefaults{.twitter = "twitter.yaml",
                                               .bearer = std::nullopt,
                                               .max_results = 5,
                                               .exclude_retweets = true,
                                               .exclude_replies = true,
                                               .concurrency = 3,
                                               .timeout = 20};

// The ingest subcommand's defaults are 8 and 20. They stay put when the top-level --concurrency
// changes, as TopLevelConcurrencyLeavesIngestDefault checks.
const Ingest kIngestDefaults{
    .feeds = "feeds.yaml", .sources = "sources.yaml", .concurrency = 8, .timeout = 20};

// The table fixes several rules. Top-level options come before the subcommand. An option of the
// same name after the subcommand sets only the subcommand's field, so "ingest --concurrency 4"
// leaves the top-level value at 6. Zero and 18446744073709551615, the largest unsigned 64-bit
// value, are accepted. For taxii-ingest, --db-path wins over ZELVO_TI_DB, while taxii-serve reads
// neither variable. Positionals fill fields in order, optional ones becoming nullopt. "-7" is
// accepted as an item number, and the bytes of a path pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParsesTo,
    ::testing::Values(
        ParsedCase{"StatsDefaults", {"stats"}, {}, with_defaults(Stats{14, false})},
        ParsedCase{"DbBeforeSubcommand",
                   {"--db", "x.db", "stats"},
                   {},
                   with_top(Stats{14, false}, "x.db", 6, 30)},
        ParsedCase{
            "DbWithEquals", {"--db=x.db", "stats"}, {}, with_top(Stats{14, false}, "x.db", 6, 30)},
        ParsedCase{"AllTopLevelOptions",
                   {"--db", "a.db", "--feeds", "f.yaml", "--sources", "s.yaml", "--concurrency",
                    "2", "--timeout", "9", "retain"},
                   {},
                   Cli{"a.db", Retain{}, "f.yaml", "s.yaml", 2, 9}},
        ParsedCase{"TopLevelConcurrencyLeavesIngestDefault",
                   {"--concurrency", "4", "ingest"},
                   {},
                   with_top(kIngestDefaults, "ti.db", 4, 30)},
        ParsedCase{"IngestConcurrencyLeavesTopLevelDefault",
                   {"ingest", "--concurrency", "4"},
                   {},
                   with_defaults(Ingest{"feeds.yaml", "sources.yaml", 4, 20})},
        ParsedCase{"IngestIgnoresTopLevelFeeds",
                   {"--feeds", "top.yaml", "--timeout", "5", "ingest"},
                   {},
                   Cli{"ti.db", kIngestDefaults, "top.yaml", "sources.yaml", 6, 5}},
        ParsedCase{"TimeoutZero",
                   {"--timeout", "0", "list"},
                   {},
                   with_top(List{50, false}, "ti.db", 6, 0)},
        ParsedCase{"ConcurrencyZero",
                   {"--concurrency", "0", "list"},
                   {},
                   with_top(List{50, false}, "ti.db", 0, 30)},
        ParsedCase{"LargestUnsigned",
                   {"--concurrency", "18446744073709551615", "list"},
                   {},
                   with_top(List{50, false}, "ti.db", 18446744073709551615u, 30)},
        ParsedCase{
            "ListIncludeJunk", {"list", "--include-junk"}, {}, with_defaults(List{50, true})},
        ParsedCase{"ExportLimitZero",
                   {"export", "--limit", "0"},
                   {},
                   with_defaults(Export{"output.csv", 0, false})},
        ParsedCase{"ExportIocsDefaults",
                   {"export-iocs"},
                   {},
                   with_defaults(ExportIocs{"iocs.csv", 5000, false})},
        ParsedCase{"ZeroDays", {"stats", "--days", "0"}, {}, with_defaults(Stats{0, false})},
        ParsedCase{"IngestSingleOnePositional",
                   {"ingest-single", "https://a.example/x"},
                   {},
                   with_defaults(IngestSingle{"https://a.example/x", std::nullopt})},
        ParsedCase{"IngestSingleTwoPositionals",
                   {"ingest-single", "https://a.example/x", "Example"},
                   {},
                   with_defaults(IngestSingle{"https://a.example/x", "Example"})},
        ParsedCase{"MaxResults255",
                   {"ingest-twitter", "--max-results", "255"},
                   {},
                   with_defaults(twitter_with_max(255))},
        ParsedCase{"MaxResults0",
                   {"ingest-twitter", "--max-results", "0"},
                   {},
                   with_defaults(twitter_with_max(0))},
        ParsedCase{"TwitterUsersFlagsDefaultTrue",
                   {"ingest-twitter-users"},
                   {},
                   with_defaults(kTwitterUsersDefaults)},
        ParsedCase{"TwitterUsersFlagsGivenStayTrue",
                   {"ingest-twitter-users", "--exclude-retweets", "--exclude-replies"},
                   {},
                   with_defaults(kTwitterUsersDefaults)},
        ParsedCase{"AutoExportDefaults", {"auto-export"}, {}, with_defaults(kAutoExportDefaults)},
        ParsedCase{"WebhookHeadersInOrder",
                   {"auto-export", "--webhook-header", "Authorization: Splunk t",
                    "--webhook-header", "X-A: 1"},
                   {},
                   with_defaults(auto_export_with_headers({"Authorization: Splunk t", "X-A: 1"}))},
        ParsedCase{"TaxiiIngestFromEnvironment",
                   {"taxii-ingest"},
                   {{"ZELVO_TI_DB", "/data/env.db"}},
                   with_defaults(taxii_ingest_with_db("/data/env.db"))},
        ParsedCase{"TaxiiIngestOptionWinsOverEnvironment",
                   {"taxii-ingest", "--db-path", "cli.db"},
                   {{"ZELVO_TI_DB", "/data/env.db"}},
                   with_defaults(taxii_ingest_with_db("cli.db"))},
        ParsedCase{"TaxiiServeIgnoresEnvironment",
                   {"taxii-serve"},
                   {{"ZELVO_TI_DB", "/data/env.db"}, {"ZELVO_TAXII_API_KEY", "k"}},
                   with_defaults(TaxiiServe{{"127.0.0.1:8080", std::nullopt, std::nullopt}})},
        ParsedCase{"TaxiiServeOptions",
                   {"taxii-serve", "--bind", "0.0.0.0:9", "--api-key", "k", "--db-path", "d.db"},
                   {},
                   with_defaults(TaxiiServe{{"0.0.0.0:9", "k", "d.db"}})},
        ParsedCase{"IocAddThreePositionals",
                   {"ioc-add", "1.2.3[.]4", "ip", "5"},
                   {},
                   with_defaults(IocAdd{"1.2.3[.]4", "ip", 5})},
        ParsedCase{"IocImportWithItem",
                   {"ioc-import", "iocs.txt", "-7"},
                   {},
                   with_defaults(IocImport{"iocs.txt", -7})},
        ParsedCase{"BackfillWithoutDays",
                   {"backfill-tags"},
                   {},
                   with_defaults(BackfillTags{std::nullopt})},
        ParsedCase{
            "BackfillWithDays", {"backfill-tags", "30"}, {}, with_defaults(BackfillTags{30})},
        ParsedCase{"AddArtifactDefaults",
                   {"add-artifact", "--item-url", "u", "--kind", "yara"},
                   {},
                   with_defaults(AddArtifact{"u", "yara", "", std::nullopt, std::nullopt})},
        ParsedCase{"AddTagDefaultKind",
                   {"add-tag", "--item-url", "u", "--name", "apt"},
                   {},
                   with_defaults(AddTag{"u", "apt", "custom"})},
        ParsedCase{"FindByTagDefaults",
                   {"find-by-tag", "--name", "apt"},
                   {},
                   with_defaults(FindByTag{"apt", 14, false})},
        ParsedCase{"ExportArtifactsDefaults",
                   {"export-artifacts", "--kind", "sigma"},
                   {},
                   with_defaults(ExportArtifacts{"sigma", "artifacts.ndjson", 0, false, 100000})},
        ParsedCase{"ExportStixDefault",
                   {"export-stix"},
                   {},
                   with_defaults(ExportStix{"exports/iocs_stix.json"})},
        ParsedCase{"ExportIocsCsvDefault",
                   {"export-iocs-csv"},
                   {},
                   with_defaults(ExportIocsCsv{"exports/iocs.csv"})},
        ParsedCase{"SummarizeOne", {"summarize-one", "42"}, {}, with_defaults(SummarizeOne{42})},
        ParsedCase{
            "UpdateTechniques", {"update-techniques", "7"}, {}, with_defaults(UpdateTechniques{7})},
        ParsedCase{"IngestStixDefaults",
                   {"ingest-stix", "bundle.json"},
                   {},
                   with_defaults(IngestStix{"bundle.json", "STIX Import", "file://local"})},
        ParsedCase{"PathIsTakenUnchanged",
                   {"bulk-import-iocs", "bad\xff.csv"},
                   {},
                   with_defaults(BulkImportIocs{"bad\xff.csv", "IOC Import", "file://local"})},
        ParsedCase{"IngestPdfUrl",
                   {"ingest-pdf-url", "--url", "https://a.example/r.pdf"},
                   {},
                   with_defaults(IngestPdfUrl{"https://a.example/r.pdf", std::nullopt})},
        ParsedCase{"IngestOther",
                   {"ingest-other", "--dir", "rules", "--kind", "yara"},
                   {},
                   with_defaults(IngestOther{"rules", "yara"})},
        ParsedCase{"ResetDb", {"reset-db"}, {}, with_defaults(ResetDb{})},
        ParsedCase{"IngestYesterdayOnly",
                   {"ingest-yesterday-only"},
                   {},
                   with_defaults(IngestYesterdayOnly{})}),
    [](const auto& info) { return info.param.name; });

// No expected value is needed: every case must fail in the same way, which the single test body
// checks.
struct UsageErrorCase {
  std::string name;
  std::vector<std::string> args;
  Env env{};
};

void PrintTo(const UsageErrorCase& c, std::ostream* os) { *os << c.name; }

class IsUsageError : public ::testing::TestWithParam<UsageErrorCase> {};

// Each case must stop with status 2, print nothing on standard output, and put both an "error: "
// line and a usage line on standard error.
TEST_P(IsUsageError, Status2WithMessageOnStandardError) {
  const auto& c = GetParam();
  auto outcome = parse(c.args, c.env);
  // ASSERT ends the test here, so std::get below never runs on a Cli and throws.
  ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome)) << "parsed without error";
  const auto& exit = std::get<ParseExit>(outcome);
  EXPECT_EQ(exit.status, 2);
  EXPECT_EQ(exit.out, "");
  EXPECT_THAT(exit.err, HasSubstr("error: "));
  EXPECT_THAT(exit.err, HasSubstr("Usage: zelvo-ti"));
}

// Among the refusals are the following. A top-level option placed after the subcommand fails.
// Signs, hex and fractions are rejected. 18446744073709551616 is one past the unsigned 64-bit
// maximum, 9223372036854775808 is one above the largest signed 64-bit value, and 256 is one past
// the byte range. A variable set to an empty string counts as missing. A flag or option given
// twice fails, as does a flag given a value. Byte sequences the cases call invalid UTF-8 are
// refused, whether in an option, a positional, a top-level value or the environment.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, IsUsageError,
    ::testing::Values(
        UsageErrorCase{"OptionsWithoutSubcommand", {"--db", "x.db"}},
        UsageErrorCase{"TopLevelOptionAfterSubcommand", {"stats", "--db", "x.db"}},
        UsageErrorCase{"UnknownSubcommand", {"frobnicate"}},
        UsageErrorCase{"UnknownSubcommandAfterOptions", {"--db", "x.db", "frobnicate", "-x"}},
        UsageErrorCase{"TwoSubcommands", {"list", "stats"}},
        UsageErrorCase{"UnknownOption", {"list", "--colour"}},
        UsageErrorCase{"NegativeConcurrency", {"--concurrency", "-1", "list"}},
        UsageErrorCase{"PlusSignedConcurrency", {"--concurrency", "+3", "list"}},
        UsageErrorCase{"ConcurrencyOverflow", {"--concurrency", "18446744073709551616", "list"}},
        UsageErrorCase{"HexConcurrency", {"--concurrency", "0x10", "list"}},
        UsageErrorCase{"NonNumericTimeout", {"--timeout", "soon", "list"}},
        UsageErrorCase{"NegativeTimeout", {"--timeout", "-5", "list"}},
        UsageErrorCase{"EmptyNumber", {"list", "--limit="}},
        UsageErrorCase{"FractionalDays", {"stats", "--days", "1.5"}},
        UsageErrorCase{"NegativeStatsDays", {"stats", "--days", "-5"}},
        UsageErrorCase{"DaysOverflow", {"stats", "--days", "9223372036854775808"}},
        UsageErrorCase{"MaxResults256", {"ingest-twitter", "--max-results", "256"}},
        UsageErrorCase{"MaxResultsNegative", {"ingest-twitter-users", "--max-results", "-1"}},
        UsageErrorCase{"ThirdPositionalOfIngestSingle", {"ingest-single", "u", "s", "extra"}},
        UsageErrorCase{"TaxiiIngestWithoutDbPath", {"taxii-ingest"}},
        UsageErrorCase{"TaxiiIngestWithEmptyVariable", {"taxii-ingest"}, {{"ZELVO_TI_DB", ""}}},
        UsageErrorCase{"EmptyDatabasePath", {"--db", "", "stats"}},
        UsageErrorCase{"EmptyTaxiiIngestPath", {"taxii-ingest", "--db-path", ""}},
        UsageErrorCase{"EmptyTaxiiServePath", {"taxii-serve", "--db-path", ""}},
        UsageErrorCase{"IngestStixWithoutPath", {"ingest-stix"}},
        UsageErrorCase{"BulkImportWithoutPath", {"bulk-import-iocs"}},
        UsageErrorCase{"IngestSingleFeedWithoutUrl", {"ingest-single-feed"}},
        UsageErrorCase{"IngestPdfUrlWithoutUrl", {"ingest-pdf-url"}},
        UsageErrorCase{"IocAddNonNumericItem", {"ioc-add", "v", "ip", "seven"}},
        UsageErrorCase{"IocAddItemOption", {"ioc-add", "v", "--item-id", "5"}},
        UsageErrorCase{"IocAddWithoutItem", {"ioc-add", "1.2.3.4", "ip"}},
        UsageErrorCase{"IocImportWithoutItem", {"ioc-import", "iocs.txt"}},
        UsageErrorCase{"SummarizeOneWithoutId", {"summarize-one"}},
        UsageErrorCase{"SummarizeOneNonNumericId", {"summarize-one", "abc"}},
        UsageErrorCase{"UpdateTechniquesWithoutId", {"update-techniques"}},
        UsageErrorCase{"AddTagWithoutItemUrl", {"add-tag", "--name", "n"}},
        UsageErrorCase{"ListTagsWithoutItemUrl", {"list-tags"}},
        UsageErrorCase{"ListArtifactsWithoutItemUrl", {"list-artifacts"}},
        UsageErrorCase{"FindByTagWithoutName", {"find-by-tag"}},
        UsageErrorCase{"ExportArtifactsWithoutKind", {"export-artifacts"}},
        UsageErrorCase{"IngestOtherWithoutKind", {"ingest-other", "--dir", "d"}},
        UsageErrorCase{"IngestOtherWithoutDir", {"ingest-other", "--kind", "k"}},
        UsageErrorCase{"FlagGivenTwice", {"list", "--include-junk", "--include-junk"}},
        UsageErrorCase{"FlagWithValue", {"ingest-twitter-users", "--exclude-replies=false"}},
        UsageErrorCase{"OptionGivenTwice", {"list", "--limit", "5", "--limit", "6"}},
        UsageErrorCase{"TopLevelOptionGivenTwice", {"--db", "a", "--db", "b", "stats"}},
        UsageErrorCase{"InvalidUtf8Option", {"add-tag", "--item-url", "\xff", "--name", "n"}},
        UsageErrorCase{"InvalidUtf8Positional", {"ingest-single", "\xc3\x28"}},
        UsageErrorCase{"InvalidUtf8TopLevel", {"--db", "\xed\xa0\x80", "stats"}},
        UsageErrorCase{"InvalidUtf8Environment", {"taxii-ingest"}, {{"ZELVO_TI_DB", "\xff"}}},
        UsageErrorCase{"VersionOnSubcommand", {"stats", "-V"}},
        UsageErrorCase{"HelpOfUnknownSubcommand", {"help", "frobnicate"}}),
    [](const auto& info) { return info.param.name; });

// A database name that would choose SQLite's file layer ("vfs=") is a usage
// error naming the option or variable and the parameter, wherever the name
// comes from.
TEST(ParseCli, AFileLayerChosenInADatabaseNameIsAUsageError) {
  // `source` is the option or variable the message must name. It is "--db-path" when taxii-ingest
  // reads ZELVO_TI_DB, but "ZELVO_TI_DB" when taxii-serve reads the same variable. `parameter`
  // must appear in the message exactly as written in the name, percent escape included.
  const struct {
    std::vector<std::string> args;
    Env env;
    std::string source;
    std::string parameter;
  } cases[] = {
      {{"--db", "file:ti.db?vfs=unix", "stats"}, {}, "--db", "vfs=unix"},
      {{"--db", "file:///data/ti.db?mode=rw&v%66s=unix-none", "stats"},
       {},
       "--db",
       "v%66s=unix-none"},
      {{"taxii-ingest", "--db-path", "file:ti.db?vfs=unix-dotfile"},
       {},
       "--db-path",
       "vfs=unix-dotfile"},
      {{"taxii-ingest"}, {{"ZELVO_TI_DB", "file:ti.db?vfs=other"}}, "--db-path", "vfs=other"},
      {{"taxii-serve", "--db-path", "file:ti.db?vfs=unix"}, {}, "--db-path", "vfs=unix"},
      {{"taxii-serve"}, {{"ZELVO_TI_DB", "file:ti.db?vfs=unix"}}, "ZELVO_TI_DB", "vfs=unix"},
  };
  // Streaming `source` after each check identifies which row failed.
  for (const auto& one : cases) {
    const auto outcome = parse(one.args, one.env);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome)) << one.source;
    const auto& exit = std::get<ParseExit>(outcome);
    EXPECT_EQ(exit.status, 2) << one.source;
    EXPECT_THAT(exit.err, HasSubstr(one.source + ": the URI parameter \"" + one.parameter +
                                    "\" is not accepted"))
        << exit.err;
  }
  // A file: name with another parameter still parses, so only the file-layer parameter is refused,
  // not query parameters in general.
  EXPECT_TRUE(std::holds_alternative<Cli>(parse({"--db", "file:ti.db?mode=ro", "stats"})));
}

// Used where a test expects the parse to stop. A Cli result records a non-fatal failure and
// returns an empty ParseExit, so the caller's checks fail on its fields instead of the test
// crashing.
ParseExit exit_of(std::vector<std::string> args) {
  auto outcome = parse(std::move(args));
  if (!std::holds_alternative<ParseExit>(outcome)) {
    ADD_FAILURE() << "parsed into a Cli";
    return {};
  }
  return std::get<ParseExit>(outcome);
}

// With no arguments at all, help goes to standard error with status 2. This differs from --help,
// which writes to standard output with status 0.
TEST(ParseCli, NoArgumentsShowsHelpOnStandardErrorWithStatus2) {
  const auto exit = exit_of({});
  EXPECT_EQ(exit.status, 2);
  EXPECT_EQ(exit.out, "");
  EXPECT_THAT(exit.err, HasSubstr("Zelvo Cyber Threat Intelligence"));
  EXPECT_THAT(exit.err, HasSubstr("reset-db"));
}

// Both spellings must print exactly one version line, ending in a newline, with nothing on
// standard error. "-V" after a subcommand is a usage error instead, per VersionOnSubcommand.
TEST(ParseCli, VersionGoesToStandardOutput) {
  for (const char* flag : {"--version", "-V"}) {
    const auto exit = exit_of({flag});
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.out, "zelvo-ti v1.3\n");
    EXPECT_EQ(exit.err, "");
  }
}

// The subcommand names in the order the program's help lists them.
std::vector<std::string> listed_subcommands(const std::string& help) {
  std::vector<std::string> names;
  // When the heading is missing, an empty list is returned, so the caller's equality check fails
  // and shows the help text instead of reading past the end.
  const auto start = help.find("Subcommands:");
  if (start == std::string::npos) return names;
  std::istringstream lines(help.substr(start));
  std::string line;
  // Discards the heading line itself, so the loop starts on the first entry.
  std::getline(lines, line);
  // Entries are the lines indented by two spaces. The first line without that indent, such as a
  // blank line or the next heading, ends the list, and each entry contributes only its first word.
  while (std::getline(lines, line) && line.starts_with("  ")) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    names.push_back(name);
  }
  return names;
}

TEST(ParseCli, HelpListsEverySubcommandInOrderOnStandardOutput) {
  // The help listing is expected to match kSubcommandNames in order, followed by "help", which
  // comes last.
  std::vector<std::string> expected(kSubcommandNames.begin(), kSubcommandNames.end());
  expected.push_back("help");
  // All three ways of asking for help must give identical output on standard output with status 0.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}}) {
    const auto exit = exit_of(args);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.err, "");
    EXPECT_EQ(listed_subcommands(exit.out), expected) << args.front();
    EXPECT_THAT(exit.out, HasSubstr("--concurrency CONCURRENCY=6"));
    // The double space is part of the expected text and is matched verbatim.
    EXPECT_THAT(exit.out, HasSubstr("Zelvo TI read-only local  TAXII 2.1 API"));
  }
}

TEST(ParseCli, HelpListsTheTopLevelOptionsInOrder) {
  const std::string help = exit_of({"--help"}).out;
  // Each search starts where the previous option was found, so the options must appear in the
  // listed order, not merely somewhere in the text.
  std::size_t at = 0;
  for (const char* option :
       {"--db DB=ti.db", "--feeds FEEDS=feeds.yaml", "--sources SOURCES=sources.yaml",
        "--concurrency CONCURRENCY=6", "--timeout TIMEOUT=30"}) {
    const auto found = help.find(option, at);
    ASSERT_NE(found, std::string::npos) << option << " missing or out of order\n" << help;
    at = found;
  }
}

// --db is read first, then the subcommand, then the other top-level options,
// so of several bad values the first of these is reported.
TEST(ParseCli, ValuesAreCheckedInDeclarationOrder) {
  // The first line has a bad --db, a bad --timeout and a bad --days, and --db is reported. Without
  // --db, --days is reported even though --timeout comes first on the line. With only --timeout,
  // it is reported.
  EXPECT_THAT(exit_of({"--db", "\xff", "--timeout", "x", "stats", "--days", "-1"}).err,
              HasSubstr("for '--db'"));
  EXPECT_THAT(exit_of({"--timeout", "x", "stats", "--days", "-1"}).err, HasSubstr("for '--days'"));
  EXPECT_THAT(exit_of({"--timeout", "x", "stats"}).err, HasSubstr("for '--timeout'"));
}

// Both "auto-export --help" and "help auto-export" must show the subcommand's own page, with its
// concurrency default of 8 and the variable named for the headers.
TEST(ParseCli, SubcommandHelpShowsItsOwnOptions) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"auto-export", "--help"}, {"help", "auto-export"}}) {
    const auto exit = exit_of(args);
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_THAT(exit.out, HasSubstr("zelvo-ti auto-export"));
    EXPECT_THAT(exit.out, HasSubstr("--concurrency CONCURRENCY=8"));
    EXPECT_THAT(exit.out, HasSubstr("Optional extra header for webhook POST, repeatable, e.g. "
                                    "--webhook-header \"X-Source: zelvo\""));
    EXPECT_THAT(exit.out, HasSubstr("ZELVO_WEBHOOK_HEADERS"));
  }
}

// taxii-ingest without a path is normally a usage error, but --help is reported first, with status
// 0. The page names ZELVO_TI_DB as the path's source.
TEST(ParseCli, HelpWinsOverMissingRequiredArguments) {
  const auto exit = exit_of({"taxii-ingest", "--help"});
  EXPECT_EQ(exit.status, 0);
  EXPECT_THAT(exit.out, HasSubstr("DB_PATH [env: ZELVO_TI_DB]"));
}

// The usage line in the error belongs to the subcommand: URL is required and SOURCE is optional.
// That is why a third positional fails.
TEST(ParseCli, UsageErrorShowsTheSubcommandsUsage) {
  const auto exit = exit_of({"ingest-single", "u", "s", "extra"});
  EXPECT_THAT(exit.err, HasSubstr("Usage: zelvo-ti ingest-single [OPTIONS] URL [SOURCE]"));
}

// An unknown name and a missing subcommand produce different messages.
TEST(ParseCli, UnknownSubcommandIsNamed) {
  EXPECT_THAT(exit_of({"frobnicate"}).err,
              HasSubstr("error: the subcommand 'frobnicate' wasn't recognized"));
  EXPECT_THAT(exit_of({"--db", "x.db"}).err, HasSubstr("error: A subcommand is required"));
}

// A usage error names what is wrong: an option no command knows (not the
// argument the parse then missed), a kind outside the artifact kinds.
TEST(ParseCli, UsageErrorsNameTheirCause) {
  // The extra option is named rather than the ITEM positional left missing. Positionals fill in
  // order, so "7" lands in TYPE and the message says so. The kind must match one of seven names as
  // a whole word: "YARA" is accepted elsewhere, but "Yara rules" is not.
  const std::pair<std::vector<std::string>, std::string> table[] = {
      {{"ioc-add", "1.2.3.4", "--foo", "4"},
       "error: The following argument was not expected: --foo"},
      {{"ioc-add", "1.2.3.4", "url", "--foo", "--bar", "1"},
       "error: The following arguments were not expected: --foo --bar"},
      {{"ioc-add", "1.2.3.4", "7"}, "\"7\" was read as TYPE"},
      {{"ingest-other", "--dir", "d", "--kind", "bogus"},
       "error: invalid value 'bogus' for '--kind': expected one of yara, sigma, snort, "
       "suricata, kql, splunk, other"},
      {{"ingest-other", "--dir", "d", "--kind", "Yara rules"}, "expected one of yara,"},
  };
  for (const auto& [args, message] : table) {
    const auto exit = exit_of(args);
    EXPECT_EQ(exit.status, 2) << message;
    EXPECT_THAT(exit.err, HasSubstr(message));
  }
}

// "--NAME=" with nothing after "=" never takes the next word as the value:
// an option that takes a path is refused, naming it, as "--db ''" is; any
// other option reads the empty value it spells.
TEST(ParseCli, AnOptionWithNothingAfterItsEqualsSignTakesNoOtherWord) {
  // The word after "--NAME=" is never consumed as the value, even when it looks like one. For
  // example, "--db= stats list" keeps "stats" as the subcommand and fails on the empty path. Each
  // message says what the empty path fails to name: a database, a file or a folder.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--db=", "stats", "list"},
       "error: --db: an empty path names no database; give the "
       "database's path"},
      {{"--db=", "ingest-stix", "b.json"}, "error: --db: an empty path names no database"},
      {{"--db", "", "stats"}, "error: --db: an empty path names no database"},
      {{"taxii-ingest", "--db-path=", "--server", "http://h/"}, "error: --db-path: "},
      {{"taxii-serve", "--db-path="}, "error: --db-path: "},
      {{"--feeds=", "stats"},
       "error: --feeds: an empty path names no file; give the file's "
       "path"},
      {{"export", "--out=", "--limit", "5"}, "error: --out: an empty path names no file"},
      {{"ingest-other", "--dir=", "--kind", "yara"},
       "error: --dir: an empty path names no "
       "folder"},
      {{"add-artifact", "--item-url", "u", "--kind", "yara", "--file=", "--content", "x"},
       "error: --file: "},
  };
  for (const auto& [args, message] : refused) {
    const auto exit = exit_of(args);
    EXPECT_EQ(exit.status, 2) << message;
    EXPECT_THAT(exit.err, HasSubstr(message));
  }
  // Any other option: the empty value; after "--", no option at all.
  const auto source = parse({"ingest-stix", "--source=", "b.json"});
  ASSERT_TRUE(std::holds_alternative<Cli>(source));
  EXPECT_EQ(std::get<IngestStix>(std::get<Cli>(source).command).source, "");
  EXPECT_EQ(std::get<IngestStix>(std::get<Cli>(source).command).path, "b.json");
  // After "--", "--out=" is not an option; it becomes the positional path as written.
  const auto after = parse({"ingest-stix", "--", "--out="});
  ASSERT_TRUE(std::holds_alternative<Cli>(after));
  EXPECT_EQ(std::get<IngestStix>(std::get<Cli>(after).command).path, "--out=");
  // A numeric option with an empty value is still refused, since "" is not a number.
  EXPECT_EQ(exit_of({"list", "--limit="}).status, 2);
}

// A feed is read from an http:// or https:// URL: a file name or another
// scheme is refused by name before anything runs, saying a URL is expected.
TEST(ParseCli, ASingleFeedIsGivenByItsWebUrl) {
  // The empty string is refused like the others, and the message quotes the given value, even when
  // that value is empty.
  for (const std::string given : {"feeds.xml", "/tmp/feed.xml", "file:///tmp/feed.xml", ""}) {
    const auto exit = exit_of({"ingest-single-feed", given});
    EXPECT_EQ(exit.status, 2) << given;
    EXPECT_THAT(exit.err, HasSubstr("error: invalid value '" + given +
                                    "' for URL: expected the feed's URL (http:// or https://)"));
  }
  // The scheme is matched without regard to case, yet the URL is stored exactly as typed,
  // upper-case scheme included.
  const auto parsed = parse({"ingest-single-feed", "HTTPS://a.example/feed.xml"});
  ASSERT_TRUE(std::holds_alternative<Cli>(parsed));
  EXPECT_EQ(std::get<IngestSingleFeed>(std::get<Cli>(parsed).command).url,
            "HTTPS://a.example/feed.xml");
}

// An option a subcommand does not know, where one of its options ends in the
// same words, is pointed to that option.
TEST(ParseCli, AnOptionNamedWithoutItsFirstWordIsPointedToTheWholeName) {
  // add-tag has no --url, but its --item-url ends in the same word, so the error points to it.
  // list-tags gives the same hint.
  EXPECT_THAT(exit_of({"add-tag", "--url", "http://x/", "--name", "n"}).err,
              HasSubstr("error: The following argument was not expected: --url; add-tag takes "
                        "--item-url"));
  EXPECT_THAT(exit_of({"list-tags", "--url", "http://x/"}).err, HasSubstr("takes --item-url"));
}

// The kind is matched regardless of case and stored in lower case, so "YARA" becomes "yara".
TEST(ParseCli, TheRuleFolderImportTakesAKindInAnyCase) {
  const auto parsed = parse({"ingest-other", "--dir", "d", "--kind", "YARA"});
  ASSERT_TRUE(std::holds_alternative<Cli>(parsed));
  EXPECT_EQ(std::get<Cli>(parsed).command, CliCommand(IngestOther{"d", "yara"}));
}

// The message of the parser error that `step` throws.
template <class Step>
std::string parse_error_of(Step step) {
  // Only CLI::ParseError is caught. Any other exception escapes and fails the test, and a step
  // that throws nothing returns "no error" so the comparison shows it.
  try {
    step();
  } catch (const CLI::ParseError& error) {
    return error.what();
  }
  return "no error";
}

// The App is built here, apart from the program's parser. A nullptr means no subcommand was
// chosen, a subcommand the program does not define is reported by name, and a taxii-serve defining
// no options fails on its missing bind. All three are thrown as parser errors.
TEST(CommandsFromMatches, ReportsItsErrorsInTheParsersKind) {
  CLI::App app("about", "zelvo-ti");
  CLI::App* unknown = app.add_subcommand("frobnicate");
  CLI::App* bare_serve = app.add_subcommand("taxii-serve");  // defines no option
  EXPECT_EQ(parse_error_of([] { commands_from_matches(nullptr); }),
            "a subcommand is required but one was not provided");
  EXPECT_EQ(parse_error_of([&] { commands_from_matches(unknown); }),
            "the subcommand 'frobnicate' wasn't recognized");
  EXPECT_EQ(parse_error_of([&] { taxii_serve_args_from_matches(*bare_serve); }),
            "the following required argument was not provided: bind");
}

// Each variant alternative maps to its command-line name. Default-constructed values are enough,
// because only the alternative chosen matters.
TEST(SubcommandName, NamesTheChosenVariant) {
  EXPECT_EQ(subcommand_name(CliCommand(Ingest{})), "ingest");
  EXPECT_EQ(subcommand_name(CliCommand(TaxiiServe{})), "taxii-serve");
  EXPECT_EQ(subcommand_name(CliCommand(ResetDb{})), "reset-db");
}

}  // namespace
}  // namespace zelvo::cli
