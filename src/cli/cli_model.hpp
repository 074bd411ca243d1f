#pragma once
// The parsed command line of zelvo-ti: the top-level options and one variant
// per subcommand. The variants are declared in the order of the help listing;
// that order is also the index the dispatch selects the handler by.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelvo::cli {

struct Ingest {
  std::string feeds{};
  std::string sources{};
  std::uint64_t concurrency = 0;
  std::uint64_t timeout = 0;
  bool operator==(const Ingest&) const = default;
};

struct List {
  std::uint64_t limit = 0;
  bool include_junk = false;
  bool operator==(const List&) const = default;
};

struct Retain {
  bool operator==(const Retain&) const = default;
};

struct Export {
  std::string out{};
  std::uint64_t limit = 0;
  bool include_junk = false;
  bool operator==(const Export&) const = default;
};

struct ExportIocs {
  std::string out{};
  std::uint64_t limit = 0;
  bool include_junk = false;
  bool operator==(const ExportIocs&) const = default;
};

struct Stats {
  std::int64_t days = 0;
  bool include_junk = false;
  bool operator==(const Stats&) const = default;
};

struct IngestTwitter {
  std::string twitter{};
  std::optional<std::string> bearer{};
  std::uint8_t max_results = 0;
  std::string lang{};
  std::uint64_t concurrency = 0;
  std::uint64_t timeout = 0;
  bool operator==(const IngestTwitter&) const = default;
};

struct IngestTwitterUsers {
  std::string twitter{};
  std::optional<std::string> bearer{};
  std::uint8_t max_results = 0;
  bool exclude_retweets = true;
  bool exclude_replies = true;
  std::uint64_t concurrency = 0;
  std::uint64_t timeout = 0;
  bool operator==(const IngestTwitterUsers&) const = default;
};

struct AddTag {
  std::string item_url{};
  std::string name{};
  std::string kind{};
  bool operator==(const AddTag&) const = default;
};

struct ListTags {
  std::string item_url{};
  bool operator==(const ListTags&) const = default;
};

struct FindByTag {
  std::string name{};
  std::int64_t days = 0;
  bool include_junk = false;
  bool operator==(const FindByTag&) const = default;
};

struct AddArtifact {
  std::string item_url{};
  std::string kind{};
  std::string name{};
  std::optional<std::string> file{};
  std::optional<std::string> content{};
  bool operator==(const AddArtifact&) const = default;
};

struct ListArtifacts {
  std::string item_url{};
  bool operator==(const ListArtifacts&) const = default;
};

struct ExportArtifacts {
  std::string kind{};
  std::string out{};
  std::int64_t days = 0;
  bool include_junk = false;
  std::uint64_t limit = 0;
  bool operator==(const ExportArtifacts&) const = default;
};

struct AutoExport {
  std::string feeds{};
  std::string sources{};
  std::string out_dir{};
  std::int64_t days = 0;
  bool include_junk = false;
  std::optional<std::string> webhook_url{};
  std::vector<std::string> webhook_header{};
  std::uint64_t concurrency = 0;
  std::uint64_t timeout = 0;
  bool operator==(const AutoExport&) const = default;
};

struct IngestSingleFeed {
  std::string url{};
  bool operator==(const IngestSingleFeed&) const = default;
};

struct IngestSingle {
  std::string url{};
  std::optional<std::string> source{};
  bool operator==(const IngestSingle&) const = default;
};

struct IocAdd {
  std::string value{};
  std::optional<std::string> type{};
  std::optional<std::int64_t> item_id{};
  bool operator==(const IocAdd&) const = default;
};

struct IocImport {
  std::string file{};
  std::optional<std::int64_t> item_id{};
  bool operator==(const IocImport&) const = default;
};

struct IngestYesterdayOnly {
  bool operator==(const IngestYesterdayOnly&) const = default;
};

struct IngestOther {
  std::string dir{};
  std::string kind{};
  bool operator==(const IngestOther&) const = default;
};

struct ExtractIocsFromRules {
  bool operator==(const ExtractIocsFromRules&) const = default;
};

struct EnrichIocs {
  bool operator==(const EnrichIocs&) const = default;
};

struct ExportStix {
  std::string out{};
  bool operator==(const ExportStix&) const = default;
};

struct ExportIocsCsv {
  std::string out{};
  bool operator==(const ExportIocsCsv&) const = default;
};

struct SummarizeBatch {
  bool operator==(const SummarizeBatch&) const = default;
};

struct SummarizeOne {
  std::int64_t id = 0;
  bool operator==(const SummarizeOne&) const = default;
};

struct UpdateTechniques {
  std::int64_t id = 0;
  bool operator==(const UpdateTechniques&) const = default;
};

struct TaxiiServeArgs {
  std::string bind{};
  std::optional<std::string> api_key{};
  std::optional<std::string> db_path{};
  bool operator==(const TaxiiServeArgs&) const = default;
};

struct TaxiiServe {
  TaxiiServeArgs args{};
  bool operator==(const TaxiiServe&) const = default;
};

struct IngestStix {
  std::filesystem::path path{};
  std::string source{};
  std::string source_url{};
  bool operator==(const IngestStix&) const = default;
};

struct BulkImportIocs {
  std::filesystem::path path{};
  std::string source{};
  std::string source_url{};
  bool operator==(const BulkImportIocs&) const = default;
};

struct TaxiiIngest {
  std::string server{};
  std::string api_root{};
  std::string collection{};
  std::string db_path{};
  std::string api_key{};
  bool operator==(const TaxiiIngest&) const = default;
};

struct IngestPdfUrl {
  std::string url{};
  std::optional<std::string> source{};
  bool operator==(const IngestPdfUrl&) const = default;
};

struct BackfillTags {
  std::optional<std::int64_t> days{};
  bool operator==(const BackfillTags&) const = default;
};

struct ResetDb {
  bool operator==(const ResetDb&) const = default;
};

// One alternative per subcommand, in the order of the help listing.
using CliCommand =
    std::variant<Ingest, List, Retain, Export, ExportIocs, Stats, IngestTwitter, IngestTwitterUsers,
                 AddTag, ListTags, FindByTag, AddArtifact, ListArtifacts, ExportArtifacts,
                 AutoExport, IngestSingleFeed, IngestSingle, IocAdd, IocImport, IngestYesterdayOnly,
                 IngestOther, ExtractIocsFromRules, EnrichIocs, ExportStix, ExportIocsCsv,
                 SummarizeBatch, SummarizeOne, UpdateTechniques, TaxiiServe, IngestStix,
                 BulkImportIocs, TaxiiIngest, IngestPdfUrl, BackfillTags, ResetDb>;

inline constexpr std::size_t kSubcommandCount = std::variant_size_v<CliCommand>;

// The subcommand names, indexed like the alternatives of CliCommand.
inline constexpr std::array<std::string_view, kSubcommandCount> kSubcommandNames = {
    "ingest",           "list",
    "retain",           "export",
    "export-iocs",      "stats",
    "ingest-twitter",   "ingest-twitter-users",
    "add-tag",          "list-tags",
    "find-by-tag",      "add-artifact",
    "list-artifacts",   "export-artifacts",
    "auto-export",      "ingest-single-feed",
    "ingest-single",    "ioc-add",
    "ioc-import",       "ingest-yesterday-only",
    "ingest-other",     "extract-iocs-from-rules",
    "enrich-iocs",      "export-stix",
    "export-iocs-csv",  "summarize-batch",
    "summarize-one",    "update-techniques",
    "taxii-serve",      "ingest-stix",
    "bulk-import-iocs", "taxii-ingest",
    "ingest-pdf-url",   "backfill-tags",
    "reset-db",
};

// The command-line name of the chosen subcommand ("ingest", "reset-db", ...).
inline std::string_view subcommand_name(const CliCommand& command) {
  return kSubcommandNames[command.index()];
}

// One parsed command line.
struct Cli {
  std::string db{};
  CliCommand command{};
  std::string feeds{};
  std::string sources{};
  std::uint64_t concurrency = 0;
  std::uint64_t timeout = 0;
  bool operator==(const Cli&) const = default;
};

}  // namespace zelvo::cli
