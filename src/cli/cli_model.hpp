/*
 * Holds the parsed command line as plain structs whose static members double as its specification.
 * Each kArgs tuple pairs a member pointer with a name, a default text and help, so one declaration
 * gives both the field to fill and the option to offer. CliCommand gathers the subcommand structs,
 * and kSubcommandNames is derived from that same variant, so names and alternatives cannot drift
 * apart. Cli wraps the variant between its top-level options through subcommand_slot. Every struct
 * defaults operator== member by member, which Cli's own comparison needs because comparing two
 * variants compares the held alternatives.
 */
#pragma once
// The parsed command line of zelvo-ti: the top-level options and one variant
// per subcommand. Each struct declares its own command line next to its
// fields (see arg_spec.hpp): `kName` and `kAbout` of a subcommand, and
// `kArgs`, its arguments in the order of its help. The variants are declared
// in the order of the help listing; that order is also the index the dispatch
// selects the handler by.
//
// Adding a subcommand: a struct with kName, kAbout and kArgs, its place in
// CliCommand, and a row in the dispatch once its handler exists.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "cli/arg_spec.hpp"
#include "cli/settings.hpp"
#include "ingest/taxii/taxii_settings.hpp"

namespace zelvo::cli {

// The one environment variable the parser reads: the default of taxii-ingest's
// --db-path.
inline constexpr std::string_view kDbPathVariable = "ZELVO_TI_DB";

// Ingest's feeds, sources, concurrency and timeout are its own members, apart from Cli's fields of
// the same names, and carry their own defaults: --concurrency defaults to "8" here and to "6" on
// Cli.
struct Ingest {
  std::string feeds{};
  std::string sources{};
  // The in-class 0 is only what a default-constructed Ingest holds; the default a parsed run gets
  // when --concurrency is absent is the "8" text in kArgs.
  std::uint64_t concurrency = 0;
  std::uint64_t timeout = 0;
  // A defaulted comparison compares every member in declaration order; comparing two CliCommand
  // values, and so two Cli values, needs one on each alternative.
  bool operator==(const Ingest&) const = default;

  static constexpr std::string_view kName = "ingest";
  static constexpr std::string_view kAbout = "Ingest feeds";
  // Class template argument deduction gives each entry its own spec type, so kArgs is a
  // heterogeneous tuple; path_to is chained on the spec that option returns before that spec is
  // stored.
  static constexpr std::tuple kArgs{
      option(&Ingest::feeds, "feeds", "feeds.yaml").path_to("file"),
      option(&Ingest::sources, "sources", "sources.yaml").path_to("file"),
      option(&Ingest::concurrency, "concurrency", "8", "Concurrency (simultaneous HTTP requests)"),
      option(&Ingest::timeout, "timeout", "20", "HTTP timeout seconds")};
};

struct List {
  std::uint64_t limit = 0;
  bool include_junk = false;
  bool operator==(const List&) const = default;

  static constexpr std::string_view kName = "list";
  static constexpr std::string_view kAbout = "List items (table) ordered by earliest publish time";
  static constexpr std::tuple kArgs{
      option(&List::limit, "limit", "50"),
      flag(&List::include_junk, "include_junk", "Include junk items")};
};

struct Retain {
  bool operator==(const Retain&) const = default;

  static constexpr std::string_view kName = "retain";
  static constexpr std::string_view kAbout =
      "Apply retention: mark >7d as junk, delete >30d (junk IOCs do not get encriched)";
  // An empty tuple: retain takes no arguments of its own, and since the struct has no fields, any
  // two Retain values compare equal; the other argument-less subcommands follow the same pattern.
  static constexpr std::tuple kArgs{};
};

struct Export {
  std::string out{};
  std::uint64_t limit = 0;
  bool include_junk = false;
  bool operator==(const Export&) const = default;

  static constexpr std::string_view kName = "export";
  static constexpr std::string_view kAbout = "Export items to CSV for Excel";
  static constexpr std::tuple kArgs{
      option(&Export::out, "out", "output.csv").path_to("file"),
      option(&Export::limit, "limit", "1000"),
      flag(&Export::include_junk, "include_junk", "Include junk items too")};
};

struct ExportIocs {
  std::string out{};
  std::uint64_t limit = 0;
  bool include_junk = false;
  bool operator==(const ExportIocs&) const = default;

  static constexpr std::string_view kName = "export-iocs";
  static constexpr std::string_view kAbout = "Export extracted IOCs to CSV";
  static constexpr std::tuple kArgs{
      option(&ExportIocs::out, "out", "iocs.csv").path_to("file"),
      option(&ExportIocs::limit, "limit", "5000"),
      flag(&ExportIocs::include_junk, "include_junk", "Include items marked as junk")};
};

// days is signed but marked non_negative() in kArgs, so a negative count such as -3 is rejected as
// a usage error instead of being stored.
struct Stats {
  std::int64_t days = 0;
  bool include_junk = false;
  bool operator==(const Stats&) const = default;

  static constexpr std::string_view kName = "stats";
  static constexpr std::string_view kAbout = "Show high-level stats (last N days)";
  static constexpr std::tuple kArgs{
      option(&Stats::days, "days", "14").non_negative(),
      flag(&Stats::include_junk, "include_junk", "Include items marked as junk")};
};

struct IngestTwitter {
  std::string twitter{};
  std::optional<std::string> bearer{};
  // std::uint8_t holds only 0 to 255; the defaults "50" here and "5" for ingest-twitter-users fit
  // in that range.
  std::uint8_t max_results = 0;
  std::string lang{};
  std::uint64_t concurrency = 0;
  std::uint64_t timeout = 0;
  bool operator==(const IngestTwitter&) const = default;

  static constexpr std::string_view kName = "ingest-twitter";
  static constexpr std::string_view kAbout =
      "Ingest recent tweets for hashtags and accounts (requires X/Twitter API Bearer) (Under "
      "Construction)";
  // bearer is an optional_option, so when --bearer is absent the field stays std::nullopt, which
  // keeps "not given" distinguishable from any typed text.
  static constexpr std::tuple kArgs{
      option(&IngestTwitter::twitter, "twitter", "twitter.yaml").path_to("file"),
      optional_option(&IngestTwitter::bearer, "bearer",
                      "Override bearer from CLI or env if not in YAML"),
      option(&IngestTwitter::max_results, "max_results", "50"),
      option(&IngestTwitter::lang, "lang", "en"),
      option(&IngestTwitter::concurrency, "concurrency", "6"),
      option(&IngestTwitter::timeout, "timeout", "20")};
};

struct IngestTwitterUsers {
  std::string twitter{};
  std::optional<std::string> bearer{};
  std::uint8_t max_results = 0;
  // Initialized to true, the same starting state that flag_on_by_default gives the option in
  // kArgs.
  bool exclude_retweets = true;
  bool exclude_replies = true;
  std::uint64_t concurrency = 0;
  std::uint64_t timeout = 0;
  bool operator==(const IngestTwitterUsers&) const = default;

  static constexpr std::string_view kName = "ingest-twitter-users";
  static constexpr std::string_view kAbout =
      "Ingest recent tweets for specific users (user timeline API) (Under Construction)";
  static constexpr std::tuple kArgs{
      option(&IngestTwitterUsers::twitter, "twitter", "twitter.yaml").path_to("file"),
      optional_option(&IngestTwitterUsers::bearer, "bearer"),
      option(&IngestTwitterUsers::max_results, "max_results", "5"),
      flag_on_by_default(&IngestTwitterUsers::exclude_retweets, "exclude_retweets"),
      flag_on_by_default(&IngestTwitterUsers::exclude_replies, "exclude_replies"),
      option(&IngestTwitterUsers::concurrency, "concurrency", "3"),
      option(&IngestTwitterUsers::timeout, "timeout", "20")};
};

struct AddTag {
  std::string item_url{};
  std::string name{};
  std::string kind{};
  bool operator==(const AddTag&) const = default;

  static constexpr std::string_view kName = "add-tag";
  static constexpr std::string_view kAbout = "Add a tag to an item";
  // required_option takes no default text, so item_url and name must be typed, while kind falls
  // back to "custom".
  static constexpr std::tuple kArgs{required_option(&AddTag::item_url, "item_url"),
                                    required_option(&AddTag::name, "name"),
                                    option(&AddTag::kind, "kind", "custom")};
};

struct ListTags {
  std::string item_url{};
  bool operator==(const ListTags&) const = default;

  static constexpr std::string_view kName = "list-tags";
  static constexpr std::string_view kAbout = "List tags for an item";
  static constexpr std::tuple kArgs{required_option(&ListTags::item_url, "item_url")};
};

struct FindByTag {
  std::string name{};
  std::int64_t days = 0;
  bool include_junk = false;
  bool operator==(const FindByTag&) const = default;

  static constexpr std::string_view kName = "find-by-tag";
  static constexpr std::string_view kAbout = "Find items by tag (last N days)";
  static constexpr std::tuple kArgs{required_option(&FindByTag::name, "name"),
                                    option(&FindByTag::days, "days", "14").non_negative(),
                                    flag(&FindByTag::include_junk, "include_junk")};
};

struct AddArtifact {
  std::string item_url{};
  std::string kind{};
  std::string name{};
  std::optional<std::string> file{};
  std::optional<std::string> content{};
  bool operator==(const AddArtifact&) const = default;

  static constexpr std::string_view kName = "add-artifact";
  static constexpr std::string_view kAbout = "Attach an artifact (rule/playbook) to an item";
  // file and content are both optional_option, so nothing in kArgs makes one of them required or
  // forbids giving both; the either/or rule and file's precedence appear only in the help text.
  static constexpr std::tuple kArgs{
      required_option(&AddArtifact::item_url, "item_url"),
      required_option(&AddArtifact::kind, "kind"), option(&AddArtifact::name, "name", ""),
      optional_option(&AddArtifact::file, "file",
                      "Provide either --file or --content (file takes precedence)")
          .path_to("file"),
      optional_option(&AddArtifact::content, "content")};
};

struct ListArtifacts {
  std::string item_url{};
  bool operator==(const ListArtifacts&) const = default;

  static constexpr std::string_view kName = "list-artifacts";
  static constexpr std::string_view kAbout = "List artifacts for an item";
  static constexpr std::tuple kArgs{required_option(&ListArtifacts::item_url, "item_url")};
};

struct ExportArtifacts {
  std::string kind{};
  std::string out{};
  std::int64_t days = 0;
  bool include_junk = false;
  std::uint64_t limit = 0;
  bool operator==(const ExportArtifacts&) const = default;

  static constexpr std::string_view kName = "export-artifacts";
  static constexpr std::string_view kAbout =
      "Export all artifacts of a kind (optionally last N days) to a file";
  static constexpr std::tuple kArgs{
      required_option(&ExportArtifacts::kind, "kind"),
      option(&ExportArtifacts::out, "out", "artifacts.ndjson").path_to("file"),
      option(&ExportArtifacts::days, "days", "0"),
      flag(&ExportArtifacts::include_junk, "include_junk"),
      option(&ExportArtifacts::limit, "limit", "100000")};
};

struct AutoExport {
  std::string feeds{};
  std::string sources{};
  std::string out_dir{};
  std::int64_t days = 0;
  bool include_junk = false;
  std::optional<std::string> webhook_url{};
  // Collects every --webhook-header in the order typed: two occurrences give a two-element vector,
  // and none leaves it empty.
  std::vector<std::string> webhook_header{};
  std::uint64_t concurrency = 0;
  std::uint64_t timeout = 0;
  bool operator==(const AutoExport&) const = default;

  static constexpr std::string_view kName = "auto-export";
  static constexpr std::string_view kAbout =
      "Ingest, then export articles + IOCs; optionally push IOCs to a webhook (JSON)";
  // The help of days repeats its default ("default 14"), so changing the "14" text means changing
  // the help too.
  static constexpr std::tuple kArgs{
      option(&AutoExport::feeds, "feeds", "feeds.yaml").path_to("file"),
      option(&AutoExport::sources, "sources", "sources.yaml").path_to("file"),
      option(&AutoExport::out_dir, "out_dir", ".").path_to("folder"),
      option(&AutoExport::days, "days", "14", "Days cutoff for exports (default 14)")
          .non_negative(),
      flag(&AutoExport::include_junk, "include_junk", "Include junk items in exports"),
      optional_option(&AutoExport::webhook_url, "webhook_url",
                      "Optional webhook URL to POST IOCs JSON (e.g., Splunk HEC / custom "
                      "collector)"),
      repeated_option(&AutoExport::webhook_header, "webhook_header",
                      "Optional extra header for webhook POST, repeatable, e.g. "
                      "--webhook-header \"X-Source: zelvo\"; a header that carries a secret "
                      "(\"Authorization: Splunk <token>\") belongs in the environment variable "
                      "ZELVO_WEBHOOK_HEADERS (one \"Name: value\" per line), which the process "
                      "list does not show"),
      option(&AutoExport::concurrency, "concurrency", "8", "Concurrency for ingest"),
      option(&AutoExport::timeout, "timeout", "20", "HTTP timeout (seconds) for ingest/webhook")};
};

struct IngestSingleFeed {
  std::string url{};
  bool operator==(const IngestSingleFeed&) const = default;

  static constexpr std::string_view kName = "ingest-single-feed";
  static constexpr std::string_view kAbout = "Ingest Single Feed";
  // positional takes the value by its place rather than by a --name, and url has no default text.
  static constexpr std::tuple kArgs{positional(&IngestSingleFeed::url, "url",
                                               "RSS/Atom feed URL to ingest once (debug/testing)")};
};

struct IngestSingle {
  std::string url{};
  std::optional<std::string> source{};
  bool operator==(const IngestSingle&) const = default;

  static constexpr std::string_view kName = "ingest-single";
  static constexpr std::string_view kAbout = "Ingest a Single URL";
  // source is an optional positional after url: a second bare word fills it, and a lone URL leaves
  // it std::nullopt.
  static constexpr std::tuple kArgs{positional(&IngestSingle::url, "url"),
                                    optional_positional(&IngestSingle::source, "source")};
};

struct IocAdd {
  std::string value{};
  std::optional<std::string> type{};
  std::int64_t item_id = 0;
  bool operator==(const IocAdd&) const = default;

  static constexpr std::string_view kName = "ioc-add";
  static constexpr std::string_view kAbout = "Add a single IOC manually (defanged or normal)";
  // Three positionals in the order value, type, item_id, with the optional type between the two
  // required ones; item_id is read into a signed 64-bit field.
  static constexpr std::tuple kArgs{
      positional(&IocAdd::value, "value", "IOC value (defanged or normal)"),
      optional_positional(
          &IocAdd::type, "type",
          "Optional IOC type override (ip, domain, url, md5, sha1, sha256, email, cve)"),
      positional(&IocAdd::item_id, "item_id", "Item id to attach this IOC to")};
};

struct IocImport {
  std::string file{};
  std::int64_t item_id = 0;
  bool operator==(const IocImport&) const = default;

  static constexpr std::string_view kName = "ioc-import";
  static constexpr std::string_view kAbout =
      "Import IOCs from a text file (one per line, or value,type)";
  static constexpr std::tuple kArgs{
      positional(&IocImport::file, "file", "Path to a text file containing IOCs"),
      positional(&IocImport::item_id, "item_id", "Item id to attach these IOCs to")};
};

struct IngestYesterdayOnly {
  bool operator==(const IngestYesterdayOnly&) const = default;

  static constexpr std::string_view kName = "ingest-yesterday-only";
  static constexpr std::string_view kAbout = "Ingest past 24 hours sources from feeds";
  static constexpr std::tuple kArgs{};
};

struct IngestOther {
  std::string dir{};
  std::string kind{};
  bool operator==(const IngestOther&) const = default;

  static constexpr std::string_view kName = "ingest-other";
  static constexpr std::string_view kAbout = "Ingest other kinds of Rules as text";
  static constexpr std::tuple kArgs{required_option(&IngestOther::dir, "dir").path_to("folder"),
                                    required_option(&IngestOther::kind, "kind")};
};

struct ExtractIocsFromRules {
  bool operator==(const ExtractIocsFromRules&) const = default;

  static constexpr std::string_view kName = "extract-iocs-from-rules";
  static constexpr std::string_view kAbout = "IOC Extraction from Rules (under construction)";
  static constexpr std::tuple kArgs{};
};

struct EnrichIocs {
  bool operator==(const EnrichIocs&) const = default;

  static constexpr std::string_view kName = "enrich-iocs";
  static constexpr std::string_view kAbout = "IOC Enrichment via VirusTotal and URLHaus";
  static constexpr std::tuple kArgs{};
};

struct ExportStix {
  std::string out{};
  bool operator==(const ExportStix&) const = default;

  static constexpr std::string_view kName = "export-stix";
  static constexpr std::string_view kAbout = "Export ingested IOCs to STIX format";
  static constexpr std::tuple kArgs{
      option(&ExportStix::out, "out", "exports/iocs_stix.json").path_to("file")};
};

struct ExportIocsCsv {
  std::string out{};
  bool operator==(const ExportIocsCsv&) const = default;

  static constexpr std::string_view kName = "export-iocs-csv";
  static constexpr std::string_view kAbout = "Export IOCs to CSV format";
  static constexpr std::tuple kArgs{
      option(&ExportIocsCsv::out, "out", "exports/iocs.csv").path_to("file")};
};

struct SummarizeBatch {
  bool operator==(const SummarizeBatch&) const = default;

  static constexpr std::string_view kName = "summarize-batch";
  static constexpr std::string_view kAbout = "Summarize all items at once";
  static constexpr std::tuple kArgs{};
};

struct SummarizeOne {
  std::int64_t id = 0;
  bool operator==(const SummarizeOne&) const = default;

  static constexpr std::string_view kName = "summarize-one";
  static constexpr std::string_view kAbout = "Summarize Item by ID";
  static constexpr std::tuple kArgs{positional(&SummarizeOne::id, "id")};
};

struct UpdateTechniques {
  std::int64_t id = 0;
  bool operator==(const UpdateTechniques&) const = default;

  static constexpr std::string_view kName = "update-techniques";
  static constexpr std::string_view kAbout = "Generate MITRE techniques for an Item ID";
  static constexpr std::tuple kArgs{positional(&UpdateTechniques::id, "id")};
};

// TaxiiServeArgs has kArgs but no kName or kAbout and is not an alternative of CliCommand; it is
// reached only through TaxiiServe::args, and dispatch passes this struct alone to the taxii-serve
// handler.
struct TaxiiServeArgs {
  std::string bind{};
  std::optional<std::string> api_key{};
  // Stays std::nullopt when --db-path is omitted; the parser reads kDbPathVariable only for
  // taxii-ingest, so the ZELVO_TI_DB fallback named in this help is not applied here.
  std::optional<std::string> db_path{};
  bool operator==(const TaxiiServeArgs&) const = default;

  static constexpr std::tuple kArgs{
      option(&TaxiiServeArgs::bind, "bind", "127.0.0.1:8080",
             "Bind address, e.g. 127.0.0.1:8080 or 0.0.0.0:8080"),
      optional_option(&TaxiiServeArgs::api_key, "api_key",
                      "API key for Authorization: Bearer <key>"),
      optional_option(&TaxiiServeArgs::db_path, "db_path",
                      "Optional DB path; if omitted, uses ZELVO_TI_DB")
          .path_to("database")};
};

struct TaxiiServe {
  TaxiiServeArgs args{};
  bool operator==(const TaxiiServe&) const = default;

  static constexpr std::string_view kName = "taxii-serve";
  static constexpr std::string_view kAbout = "Zelvo TI read-only local  TAXII 2.1 API";
  // nested points at the args member, whose own kArgs supply taxii-serve's options.
  static constexpr std::tuple kArgs{nested(&TaxiiServe::args)};
};

struct IngestStix {
  std::filesystem::path path{};
  std::string source{};
  std::string source_url{};
  bool operator==(const IngestStix&) const = default;

  static constexpr std::string_view kName = "ingest-stix";
  static constexpr std::string_view kAbout = "Offline STIX bundle Import";
  static constexpr std::tuple kArgs{positional(&IngestStix::path, "path"),
                                    option(&IngestStix::source, "source", "STIX Import"),
                                    option(&IngestStix::source_url, "source_url", "file://local")};
};

struct BulkImportIocs {
  std::filesystem::path path{};
  std::string source{};
  std::string source_url{};
  bool operator==(const BulkImportIocs&) const = default;

  static constexpr std::string_view kName = "bulk-import-iocs";
  static constexpr std::string_view kAbout = "Import IOCs in bulk via CSV";
  static constexpr std::tuple kArgs{
      positional(&BulkImportIocs::path, "path"),
      option(&BulkImportIocs::source, "source", "IOC Import"),
      option(&BulkImportIocs::source_url, "source_url", "file://local")};
};

struct TaxiiIngest {
  std::string server{};
  std::string api_root{};
  std::string collection{};
  // A plain std::string rather than an optional: without --db-path, option_from_environment takes
  // the default from kDbPathVariable, unlike TaxiiServeArgs::db_path.
  std::string db_path{};
  // Stays std::nullopt when not typed; the parser itself does not read ZELVO_TAXII_INGEST_API_KEY,
  // and dispatch gives the taxii-ingest handler process_env.
  std::optional<std::string> api_key{};
  bool operator==(const TaxiiIngest&) const = default;

  static constexpr std::string_view kName = "taxii-ingest";
  static constexpr std::string_view kAbout =
      "Ingest IOCs via TAXII from a TAXII server (Defaults to MITRE's TAXII server')";
  // The server and collection defaults are constants from settings.hpp and taxii_settings.hpp
  // rather than literals here, so they change with those headers.
  static constexpr std::tuple kArgs{
      option(&TaxiiIngest::server, "server", settings::kTaxiiServerUrl,
             "Discovery URL; a user:password@ in it is sent as HTTP Basic authentication"),
      option(&TaxiiIngest::api_root, "api_root", "/api/"),
      option(&TaxiiIngest::collection, "collection", ingest::TAXII_DEFAULT_COLLECTION,
             "Id or title of the collection"),
      option_from_environment(&TaxiiIngest::db_path, "db_path", kDbPathVariable)
          .path_to("database"),
      optional_option(&TaxiiIngest::api_key, "api_key",
                      "Bearer key of the server; if omitted, uses ZELVO_TAXII_INGEST_API_KEY "
                      "(the safer place: a key given here shows in the process list)")};
};

struct IngestPdfUrl {
  std::string url{};
  std::optional<std::string> source{};
  bool operator==(const IngestPdfUrl&) const = default;

  static constexpr std::string_view kName = "ingest-pdf-url";
  static constexpr std::string_view kAbout =
      "Ingest a PDF report and extract IOCs,TTPs,YARA Rules etc";
  // Unlike ingest-single, whose url is positional, this url is a required --url option.
  static constexpr std::tuple kArgs{
      required_option(&IngestPdfUrl::url, "url", "PDF URL (e.g. https://.../report.pdf)"),
      optional_option(&IngestPdfUrl::source, "source",
                      "Optional override for the source label stored in DB")};
};

struct BackfillTags {
  std::optional<std::int64_t> days{};
  bool operator==(const BackfillTags&) const = default;

  static constexpr std::string_view kName = "backfill-tags";
  static constexpr std::string_view kAbout =
      "Reprocess items to detect and backfill CVE and malware-family tags";
  // An optional positional: "backfill-tags" alone leaves days as std::nullopt, and "backfill-tags
  // 30" sets it to 30.
  static constexpr std::tuple kArgs{optional_positional(&BackfillTags::days, "days")};
};

struct ResetDb {
  bool operator==(const ResetDb&) const = default;

  static constexpr std::string_view kName = "reset-db";
  static constexpr std::string_view kAbout = "Drop all tables and start fresh (DANGEROUS)";
  static constexpr std::tuple kArgs{};
};

// One alternative per subcommand, in the order of the help listing.
using CliCommand =
    std::variant<Ingest, List, Retain, Export, ExportIocs, Stats, IngestTwitter, IngestTwitterUsers,
                 AddTag, ListTags, FindByTag, AddArtifact, ListArtifacts, ExportArtifacts,
                 AutoExport, IngestSingleFeed, IngestSingle, IocAdd, IocImport, IngestYesterdayOnly,
                 IngestOther, ExtractIocsFromRules, EnrichIocs, ExportStix, ExportIocsCsv,
                 SummarizeBatch, SummarizeOne, UpdateTechniques, TaxiiServe, IngestStix,
                 BulkImportIocs, TaxiiIngest, IngestPdfUrl, BackfillTags, ResetDb>;

// 35 with the current list; a new alternative raises it, and kSubcommandNames grows with it.
inline constexpr std::size_t kSubcommandCount = std::variant_size_v<CliCommand>;

// Deduces the alternatives as a pack from a std::type_identity tag, so no variant value has to be
// constructed; each alternative must have a kName convertible to std::string_view, or this fails
// to compile.
template <class... Commands>
constexpr std::array<std::string_view, sizeof...(Commands)> subcommand_names(
    std::type_identity<std::variant<Commands...>>) {
  // The pack expansion keeps the alternatives' order: for CliCommand, element 0 is "ingest",
  // element 1 is "list", and element 34 is "reset-db".
  return {Commands::kName...};
}

// The subcommand names, indexed like the alternatives of CliCommand.
inline constexpr auto kSubcommandNames = subcommand_names(std::type_identity<CliCommand>{});

// The command-line name of the chosen subcommand ("ingest", "reset-db", ...).
inline std::string_view subcommand_name(const CliCommand& command) {
  // Example: a command holding List has index() 1, so this returns kSubcommandNames[1], "list".
  return kSubcommandNames[command.index()];
}

// One parsed command line. Its arguments are read in declaration order: `db`,
// then the subcommand, then the other top-level options.
struct Cli {
  std::string db{};
  // Value-initialization constructs the first alternative, so a default Cli holds an Ingest until
  // the parsed subcommand replaces it.
  CliCommand command{};
  std::string feeds{};
  std::string sources{};
  std::uint64_t concurrency = 0;
  std::uint64_t timeout = 0;
  // Whether the command line typed the top-level --feeds, rather than
  // leaving it at its default: only a typed list is worth naming when the
  // config folder's list passes over it.
  bool feeds_typed = false;

  // Two command lines are equal when they give the same values, typed or
  // defaulted alike.
  bool operator==(const Cli& other) const {
    // Because this operator is written out rather than defaulted, a new field takes part in the
    // comparison only when it is added to both tie lists.
    return std::tie(db, command, feeds, sources, concurrency, timeout) ==
           std::tie(other.db, other.command, other.feeds, other.sources, other.concurrency,
                    other.timeout);
  }

  // feeds_typed has no entry here: it is not an argument itself, so it is set outside kArgs.
  static constexpr std::tuple kArgs{
      option(&Cli::db, "db", "ti.db", "SQLite DB path").path_to("database"),
      subcommand_slot(&Cli::command),
      option(&Cli::feeds, "feeds", "feeds.yaml", "Path to feeds.yaml").path_to("file"),
      option(&Cli::sources, "sources", "sources.yaml", "Path to sources.yaml (optional)")
          .path_to("file"),
      option(&Cli::concurrency, "concurrency", "6", "Max parallel feed/article tasks"),
      option(&Cli::timeout, "timeout", "30", "HTTP request timeout (seconds)")};
};

}  // namespace zelvo::cli
