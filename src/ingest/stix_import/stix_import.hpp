#pragma once
// The offline STIX bundle import: a STIX 2.x bundle file from the local disk
// becomes one holder item ("stix://bundle/" + the slug of the bundle's id, or
// of "bundle:" + the path when it has none), the observables of its indicator
// patterns become indicators of that item, and its vulnerabilities, tools,
// campaigns, malware, intrusion sets and ATT&CK attack patterns become tags
// of it. Nothing else of the bundle is kept.
//
// The file is read strictly: its top level must be one JSON object whose
// "type" is exactly "bundle", with "id" a string or null and "objects" an
// array or null; any of the three keys given twice, nesting deeper than 512
// levels, or any text after the value other than white space, makes it
// unreadable.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/core/skip_reporter.hpp"
#include "common/db/database.hpp"

namespace zelvo::ingest {

struct StixImportCounts {
  std::int64_t item_id = 0;           // the holder item
  std::uint64_t indicators_seen = 0;  // objects of type "indicator"
  std::uint64_t iocs_inserted = 0;    // indicator rows added from patterns
  std::uint64_t tags_linked = 0;      // item_tags rows added
  friend bool operator==(const StixImportCounts&, const StixImportCounts&) = default;
};

// Imports the bundle at `path` in one transaction: on any error nothing of it
// stays. Every row written carries `now_text`. Errors: "read STIX file: <path>"
// over the read error, "parse STIX JSON: <path>" over the reader's error, "Not a STIX
// bundle (type != bundle)", or the database's error. Indicator values the
// indicator check refuses are reported to `skips`; nothing else is printed.
StixImportCounts import_stix_bundle(db::Connection& conn, const std::filesystem::path& path,
                                    std::string_view source, std::string_view source_url,
                                    std::string_view now_text, const SkipReporter& skips);

}  // namespace zelvo::ingest
