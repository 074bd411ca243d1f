#pragma once
// `export-stix`: the newest indicators that VirusTotal flagged with more than
// 2 hits as one STIX 2.1 bundle file.
//
// Each source row (one per object id: the spellings of one value are one object) becomes one
// object: an "indicator" with a STIX pattern for ip (ipv4-addr, or ipv6-addr when the value holds
// ':'), domain, url, email, md5, sha1 and sha256 rows, a "vulnerability" for a cve row; a row of
// any other type is dropped. The object is made by the builder the TAXII server shares
// (stix_object.hpp), with the MD5 hash name quoted; the export adds "confidence" and "description"
// from the enrichment, labels by type and an indicator's "name" ("IOC <type>: <value shown>").
// Object members are written in ascending byte order of their names; the first-seen time, which
// STIX does not define for these objects, is the custom property "x_zelvo_first_seen", left out
// when unknown or unreadable. An object's id is made from its row's type and the value it shows
// (see stix_shown_value), "created" (and "valid_from") is the recorded time of its identity (see
// stix_identities.hpp), "modified" the later of that and the enrichment time, so the same
// value gives the same object in every export and in the TAXII server's answers. Timestamps are UTC
// with milliseconds and "Z". The bundle is pretty-printed with a two-space indent and no final line
// break; a bundle without objects leaves out "objects" (STIX allows no empty list).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/database.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::publish {

// How many rows one export takes (dropped rows count too).
inline constexpr std::int64_t kStixExportLimit = 70;

// One indicator row with its enrichment.
struct StixSourceRow {
  std::string value;
  std::string type;
  std::optional<std::int64_t> vt_hits;
  std::optional<std::int64_t> vt_score;
  std::optional<std::string> first_seen;   // the enrichment's, else the indicator's
  std::optional<std::string> ingested_at;  // the indicator's: "created" when first_seen is none
  std::optional<std::string> enriched_at;
  std::optional<std::string> created;  // the object's recorded "created", as written
};

// A value inside a STIX pattern's quotes: every backslash doubled, then every
// single quote preceded by a backslash.
std::string escape_stix_value(std::string_view value);

// "VT score: S | VT hits: H", each part only when known; "" when neither is.
std::string indicator_description(std::optional<std::int64_t> vt_score,
                                  std::optional<std::int64_t> vt_hits);

// 100 above 19 hits, 80 above 9, 60 above 4, 30 above 1, else 0.
int stix_confidence(std::int64_t vt_hits);

// "2024-05-01T10:15:30.250Z": milliseconds always, the rest cut off.
std::string stix_timestamp(UtcTime time);

// Reads at most `limit` indicator rows whose enrichment has more than 2
// VirusTotal hits, newest indicator row first; a value stored for several
// items, or in several spellings, comes once, at its newest row, with the
// first-seen and stored times of the first row of that spelling and the
// recorded "created" (for a value not recorded yet, the one its recording
// will give it); the spellings of one object carry the latest enrichment
// time of any of them. The spelling groups and the rows are read in one
// read transaction (unless `conn` is inside one already);
// `between_reads`, when given, runs between the two (tests). Nothing is
// written. A database error is thrown.
std::vector<StixSourceRow> read_stix_source_rows(db::Connection& conn, std::int64_t limit,
                                                 const std::function<void()>& between_reads = {});

// The bundle file's text, built object by object. `new_uuid` names the
// bundle (a random version 4 UUID in the export).
std::string stix_bundle_text(const std::vector<StixSourceRow>& rows,
                             const std::function<std::string()>& new_uuid);

// Reads the rows, creates the folder of `path` with any missing parents and
// writes the bundle there, replacing any file atomically. Database and
// file-system errors are thrown unchanged; a failure leaves any earlier file
// in place.
void export_stix_bundle(db::Connection& conn, const std::filesystem::path& path);

}  // namespace zelvo::publish
