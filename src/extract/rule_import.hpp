#pragma once
// Rules kept as local files and the indicators named inside stored rules:
// a folder tree of rule files stored as artifacts under one holder item, and
// the domains, addresses, URLs, digests, e-mail addresses and CVE ids found in
// the stored rules recorded as indicators of the rules' items.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/line_writer.hpp"
#include "common/core/skip_reporter.hpp"
#include "common/db/database.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::extract {

// The item every imported rule file hangs on.
inline constexpr std::string_view kRulesHolderUrl = "local://rules";

// Stores every regular file below `folder` (at any depth; symbolic links
// below it are not followed, the start path itself is) as an artifact of
// `kind` under the holder item (created with first_seen_at `now` when
// missing), named by its file name ("rule.txt" when the name is not UTF-8).
// Folders below it that cannot be read are passed over; a start path that
// does not exist, or a start folder that cannot be read, throws
// "cannot read the rule folder <folder>: <reason>" before anything is stored. A file that is not
// UTF-8 text or larger than an artifact may be is reported to `skips` and passed over; a file that
// cannot be read ends the import (files stored before it stay). Writes
// "[+] Ingested <n> <kind> rules from <folder>" and returns n, the number of
// artifacts added (a text already stored under the holder with the same kind
// adds nothing).
std::uint64_t import_rule_dir(db::Connection& conn, const std::filesystem::path& folder,
                              std::string_view kind, UtcTime now, const SkipReporter& skips,
                              LineWriter& out);

enum class IocType { domain, ip, url, md5, sha1, sha256, email, cve };

// The type name as stored in iocs.type.
std::string_view ioc_type_name(IocType type);

struct ScannedIoc {
  IocType type;
  std::string value;
  bool operator==(const ScannedIoc&) const = default;
};

// The indicators of a rule text, sorted by type and then by lower-cased
// value, each value once per type ignoring ASCII case (the form met first in
// the text is kept). E-mail addresses are lower-cased, CVE ids upper-cased.
std::vector<ScannedIoc> scan_rule_text_iocs(std::string_view text);

// Scans every artifact of kind sigma, yara, snort, suricata, kql, splunk or
// other and inserts its indicators for the artifact's item with first_seen_at
// `now` written as "YYYY-MM-DD HH:MM:SS". Writes
// "[+] Extracted <n> IOCs from rules" and returns n, the number of rows
// added; a value the indicator check refuses is left out. A row of the wrong
// column type or a failed insert ends the run; indicators stored before it
// stay.
std::uint64_t extract_iocs_from_rules(db::Connection& conn, UtcTime now, LineWriter& out);

}  // namespace zelvo::extract
