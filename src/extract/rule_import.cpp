/*
 * Imports rule files from a folder tree as artifacts of one holder item, and later scans those
 * artifacts for indicators to store as IOCs. import_rule_dir checks the start path, makes sure the
 * holder item exists, prepares one artifact insert and hands it, in a RuleImport, to walk, which
 * recurses through folders and passes each regular file to import_file. extract_iocs_from_rules
 * reads back the rule artifacts, runs scan_rule_text_iocs on each content, and inserts the values
 * indicator_refusal lets through. The pattern at index i of rule_ioc_patterns yields the IocType
 * i, whose name is kNames[i] in ioc_type_name, so those two orders must stay the same.
 */
#include "extract/rule_import.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "common/core/console_text.hpp"
#include "common/db/item_lookup.hpp"
#include "common/db/typed_columns.hpp"
#include "common/regex/regex.hpp"
#include "common/text/ascii.hpp"
#include "common/text/file_input.hpp"
#include "common/text/text.hpp"
#include "common/text/utf8.hpp"
#include "extract/artifacts.hpp"
#include "extract/extract_settings.hpp"
#include "extract/indicator_check.hpp"
#include "extract/ioc_store.hpp"

namespace zelvo::extract {
namespace fs = std::filesystem;
namespace {

// The state walk carries down the tree: one prepared insert reused for every file, and `added`
// counting only rows the insert actually wrote.
struct RuleImport {
  std::int64_t holder_id;
  std::string_view kind;
  const SkipReporter& skips;
  db::Statement insert;
  std::uint64_t added = 0;
};

// INSERT OR IGNORE leaves an existing holder row alone when a constraint refuses the insert, and
// the id is then looked up by URL, so a repeat import reuses the same holder.
std::int64_t ensure_rules_holder(db::Connection& conn, UtcTime now) {
  conn.prepare(
          "INSERT OR IGNORE INTO items (source, source_url, item_url, title, first_seen_at)\n"
          "         VALUES ('local-rule-import', 'file:///', ?1, 'Local Rule Imports', ?2)")
      .bind_all(kRulesHolderUrl, format_sqlite_datetime(now))
      .run();
  return db::find_item_id_by_url(conn, kRulesHolderUrl);
}

// Names that are not valid UTF-8 are all stored as "rule.txt".
std::string artifact_name(const fs::path& file) {
  const std::string name = file.filename().string();
  return text::is_valid_utf8(name) ? name : std::string("rule.txt");
}

void import_file(RuleImport& import, const fs::path& file, std::uintmax_t size) {
  // The size from the listing is checked first so an oversized file is never read; the read itself
  // is also capped at the same limit.
  if (size > kArtifactFileLimit) {
    import.skips.report(
        "rule file too large",
        fmt::format("skipped {}: larger than {} bytes",
                    console_safe(text::to_valid_utf8(file.string())), kArtifactFileLimit));
    return;
  }
  const std::string content = read_file(file, kArtifactFileLimit);
  if (!text::is_valid_utf8(content)) {
    import.skips.report("rule file not UTF-8",
                        fmt::format("skipped {}: not valid UTF-8 text",
                                    console_safe(text::to_valid_utf8(file.string()))));
    return;
  }
  import.insert.reset();
  import.added +=
      import.insert.bind_all(import.holder_id, import.kind, artifact_name(file), content).run() > 0
          ? 1
          : 0;
}

// Directories before their contents, entries in the order the folder lists
// them; links below the start are neither followed nor imported.
void walk(RuleImport& import, const fs::path& path, const fs::file_status& status) {
  // A file whose size cannot be read, or a folder that cannot be listed, is passed over without a
  // report.
  std::error_code error;
  if (fs::is_regular_file(status)) {
    const std::uintmax_t size = fs::file_size(path, error);
    if (!error) import_file(import, path, size);
    return;
  }
  if (!fs::is_directory(status)) return;
  fs::directory_iterator entries(path, error);
  // Listing stops at the first increment error; entries already walked stay imported.
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    std::error_code status_error;
    // symlink_status reports a link as a link, which is neither a regular file nor a directory, so
    // the recursive call drops it.
    const fs::file_status entry_status = entries->symlink_status(status_error);
    if (!status_error) walk(import, entries->path(), entry_status);
  }
}

// The repeats of the domain labels and of the e-mail parts are bounded by
// the longest name and address there can be (127 labels, a 64-byte local
// part, a 253-byte domain): unbounded, every label start of a long run of
// digits and dots rescanned the rest of the run, so a one-megabyte line took
// minutes.
const std::array<Regex, 8>& rule_ioc_patterns() {
  // Built once on first use; the order here is the IocType order scan_rule_text_iocs casts the
  // index to.
  static const std::array<Regex, 8> patterns{
      Regex(R"((?i)\b([a-z0-9][a-z0-9\-]{0,62}\.){1,127}[a-z]{2,}\b)"),
      Regex(R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)"),
      Regex(R"((?i)\bhttps?://[^\s'"<>]+)"),
      Regex(R"((?i)\b[a-f0-9]{32}\b)"),
      Regex(R"((?i)\b[a-f0-9]{40}\b)"),
      Regex(R"((?i)\b[a-f0-9]{64}\b)"),
      Regex(R"((?i)\b[A-Z0-9._%+-]{1,64}@[A-Z0-9.-]{1,253}\.[A-Z]{2,}\b)"),
      Regex(R"((?i)\bCVE-\d{4}-\d{3,7}\b)")};
  return patterns;
}

// Only ASCII letters change, so other bytes, UTF-8 included, pass through as they are.
std::string upper_ascii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The value stored for one match, or nothing when it is no indicator.
std::optional<std::string> scanned_value(IocType type, std::string_view match) {
  switch (type) {
    case IocType::domain: {
      // Quote characters are trimmed from both ends of a domain; a match of quotes only gives no
      // value, and a value of 254 bytes or more is refused.
      const std::size_t first = match.find_first_not_of("\"'`");
      if (first == std::string_view::npos) return std::nullopt;
      const std::string_view value =
          match.substr(first, match.find_last_not_of("\"'`") + 1 - first);
      if (value.size() >= 254) return std::nullopt;
      return std::string(value);
    }
    // E-mail addresses are stored in lower case and CVE names in upper case: "cve-2021-1234"
    // becomes "CVE-2021-1234".
    case IocType::email:
      return ascii::to_lower(match);
    case IocType::cve:
      return upper_ascii(match);
    default:
      return std::string(match);
  }
}

// Each value is lowered once as its sort key; the stable sort groups by type, then key, so case
// variants of one value become neighbours and the first of them, in scan order, is the one kept.
void sort_and_deduplicate(std::vector<ScannedIoc>& iocs) {
  std::vector<std::pair<std::string, ScannedIoc>> keyed;
  keyed.reserve(iocs.size());
  for (ScannedIoc& ioc : iocs) keyed.emplace_back(text::to_lower(ioc.value), std::move(ioc));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.type != b.second.type) return a.second.type < b.second.type;
    return a.first < b.first;
  });
  iocs.clear();
  for (auto& [key, ioc] : keyed) {
    if (!iocs.empty() && iocs.back().type == ioc.type &&
        ascii::iequals(iocs.back().value, ioc.value)) {
      continue;
    }
    iocs.push_back(std::move(ioc));
  }
}

// The status of the start path; a start that does not exist, or a folder
// that cannot be listed, is an error that names it: a mistyped --dir is no
// empty import.
fs::file_status readable_start(const fs::path& folder) {
  // A folder is probed by opening an iterator, so an unreadable folder throws here; a regular file
  // given as the start passes and is imported alone.
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (!error && fs::is_directory(status)) fs::directory_iterator probe(folder, error);
  if (error) {
    throw std::runtime_error(fmt::format("cannot read the rule folder {}: {}",
                                         console_safe(text::to_valid_utf8(folder.string())),
                                         error.message()));
  }
  return status;
}

}  // namespace

std::uint64_t import_rule_dir(db::Connection& conn, const fs::path& folder, std::string_view kind,
                              UtcTime now, const SkipReporter& skips, LineWriter& out) {
  // The start is checked before the holder is created, so a bad path writes nothing to the
  // database.
  const fs::file_status start = readable_start(folder);
  RuleImport import{
      .holder_id = ensure_rules_holder(conn, now),
      .kind = kind,
      .skips = skips,
      .insert = conn.prepare("INSERT OR IGNORE INTO artifacts (item_id, kind, name, content)\n"
                             "             VALUES (?1, ?2, ?3, ?4)")};
  walk(import, folder, start);
  // The count is of artifacts newly inserted; files already stored and skipped files are not
  // counted.
  out.line(fmt::format("[+] Ingested {} {} rules from {}", import.added, kind,
                       text::to_valid_utf8(folder.string())));
  return import.added;
}

std::string_view ioc_type_name(IocType type) {
  static constexpr std::array<std::string_view, 8> kNames = {"domain", "ip",     "url",   "md5",
                                                             "sha1",   "sha256", "email", "cve"};
  return kNames[static_cast<std::size_t>(type)];
}

// Patterns run one after another over the whole text, so one span can yield several types, a URL
// and the domain inside it for example.
std::vector<ScannedIoc> scan_rule_text_iocs(std::string_view text) {
  std::vector<ScannedIoc> iocs;
  const std::array<Regex, 8>& patterns = rule_ioc_patterns();
  for (std::size_t pass = 0; pass < patterns.size(); ++pass) {
    const auto type = static_cast<IocType>(pass);
    patterns[pass].for_each_match(text, [&](const Match& match) {
      if (auto value = scanned_value(type, match.text())) iocs.push_back({type, std::move(*value)});
    });
  }
  sort_and_deduplicate(iocs);
  return iocs;
}

std::uint64_t extract_iocs_from_rules(db::Connection& conn, UtcTime now, LineWriter& out) {
  db::Statement rows = conn.prepare(
      "SELECT id, item_id, kind, name, content\n"
      "         FROM artifacts\n"
      "         WHERE kind IN ('sigma','yara','snort','suricata','kql','splunk','other')");
  db::Statement insert = conn.prepare(kInsertIocSql);
  const std::string seen_at = format_sqlite_datetime(now);
  std::uint64_t added = 0;
  while (rows.step()) {
    db::integer_column(rows, 0);
    const std::int64_t item_id = db::integer_column(rows, 1);
    db::text_column(rows, 2);
    db::text_column(rows, 3);
    // Each artifact's content is scanned afresh on every call; rows the insert ignores are not
    // counted.
    for (const ScannedIoc& ioc : scan_rule_text_iocs(db::text_column(rows, 4))) {
      if (indicator_refusal(ioc_type_name(ioc.type), ioc.value)) continue;
      insert.reset();
      // The fifth parameter of the IOC insert is bound as null for values found in rules.
      insert.bind_all(item_id, ioc_type_name(ioc.type), ioc.value, seen_at).bind_null(5);
      added += insert.run() > 0 ? 1 : 0;
    }
  }
  out.line(fmt::format("[+] Extracted {} IOCs from rules", added));
  return added;
}

}  // namespace zelvo::extract
