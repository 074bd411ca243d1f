#include "publish/exports/stix_export.hpp"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/json/json_dump.hpp"
#include "common/platform/atomic_file.hpp"
#include "common/platform/random_id.hpp"
#include "publish/exports/detail/output_folder.hpp"
#include "publish/exports/stix_identities.hpp"
#include "publish/exports/stix_object.hpp"
#include "publish/exports/stix_spellings.hpp"
#include "publish/exports/stix_vocabulary.hpp"

namespace zelvo::publish {
namespace {

using Json = nlohmann::json;  // members sorted by name at every level

constexpr std::string_view kFirstSeenProperty = "x_zelvo_first_seen";

// Indentation of an object inside the bundle's "objects" array.
constexpr std::string_view kObjectIndent = "    ";

Json stix_labels(std::string_view type) {
  if (type == "url" || type == "domain") return Json::array({"malicious-activity", "c2"});
  if (type == "md5" || type == "sha1" || type == "sha256") return Json::array({"malware"});
  if (type == "email") return Json::array({"phishing"});
  if (type == "cve") return Json::array({"vulnerability"});
  return Json::array({"malicious-activity"});
}

// Created when the identity was recorded (for a row read without one: when
// first seen, else when stored), modified when last enriched.
StixTimes row_times(const StixSourceRow& row) {
  if (const std::optional<UtcTime> created = read_stored_time(row.created)) {
    return stix_times(*created, read_stored_time(row.enriched_at));
  }
  std::optional<UtcTime> first_seen = read_stored_time(row.first_seen);
  if (!first_seen) first_seen = read_stored_time(row.ingested_at);
  return stix_times(first_seen, read_stored_time(row.enriched_at));
}

// The members only the export writes: the enrichment's figures, the first
// sight, labels by type and an indicator's name.
void add_export_members(Json& object, const StixSourceRow& row) {
  object["confidence"] = stix_confidence(row.vt_hits.value_or(0));
  object["description"] = indicator_description(row.vt_score, row.vt_hits);
  object["labels"] = stix_labels(row.type);
  if (const auto first_seen = read_stored_time(row.first_seen)) {
    object[std::string(kFirstSeenProperty)] = stix_timestamp(*first_seen);
  }
  if (row.type != "cve") {
    object["name"] = fmt::format("IOC {}: {}", row.type, stix_shown_value(row.type, row.value));
  }
}

std::optional<Json> exported_object(const StixSourceRow& row) {
  std::optional<Json> object = stix_object({.type = row.type,
                                            .value = row.value,
                                            .id = stix_object_id(row.type, row.value),
                                            .times = row_times(row)},
                                           Md5HashName::quoted);
  if (object) add_export_members(*object, row);
  return object;
}

// One object as it stands in the bundle's array: pretty-printed and indented
// two levels, exactly as a dump of the whole bundle would write it.
void append_indented(std::string& out, const Json& object) {
  const std::string text = dump_json(object, 2);
  out += kObjectIndent;
  std::size_t start = 0;
  for (auto line_end = text.find('\n'); line_end != std::string::npos;
       line_end = text.find('\n', start)) {
    out.append(text, start, line_end + 1 - start);
    out += kObjectIndent;
    start = line_end + 1;
  }
  out.append(text, start);
}

}  // namespace

std::string escape_stix_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out;
}

std::string indicator_description(std::optional<std::int64_t> vt_score,
                                  std::optional<std::int64_t> vt_hits) {
  std::string out;
  if (vt_score) out = fmt::format("VT score: {}", *vt_score);
  if (vt_hits) out += fmt::format("{}VT hits: {}", out.empty() ? "" : " | ", *vt_hits);
  return out;
}

int stix_confidence(std::int64_t vt_hits) {
  if (vt_hits > 19) return 100;
  if (vt_hits > 9) return 80;
  if (vt_hits > 4) return 60;
  if (vt_hits > 1) return 30;
  return 0;
}

namespace {

// Writes `value` as `width` decimal digits ending just before `end`.
void put_digits(char* end, long long value, int width) {
  for (int i = 0; i < width; ++i) {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

std::string stix_timestamp(UtcTime time) {
  // Written digit by digit: even a compiled format costs more than the rest
  // of a served object's members, two of which are timestamps.
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{std::chrono::floor<std::chrono::milliseconds>(time - day)};
  const int year = static_cast<int>(date.year());
  if (year < 0 || year > 9999) {
    return fmt::format(FMT_COMPILE("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z"), year,
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                       clock.subseconds().count());
  }
  std::string text = "0000-00-00T00:00:00.000Z";
  put_digits(&text[4], year, 4);
  put_digits(&text[7], static_cast<unsigned>(date.month()), 2);
  put_digits(&text[10], static_cast<unsigned>(date.day()), 2);
  put_digits(&text[13], clock.hours().count(), 2);
  put_digits(&text[16], clock.minutes().count(), 2);
  put_digits(&text[19], clock.seconds().count(), 2);
  put_digits(&text[23], clock.subseconds().count(), 3);
  return text;
}

namespace {

// The indicators are walked newest first and each one's enrichment found
// through its unique index, so the walk stops after `limit` objects. A value
// stored for several items comes once, at its newest row, with the
// first-seen and stored times of its first row and its recorded "created";
// for a value not recorded yet the stored times of all its rows come along
// (a line each). The spellings of one object are told apart by the reader
// (see stix_spellings.hpp).
constexpr std::string_view kSourceRows =
    "SELECT i.id, i.value, i.type, e.vt_hits, e.vt_score, COALESCE(e.first_seen, "
    "f.first_seen_at),\n"
    "       f.ingested_at, e.enriched_at, s.created, e.first_seen,\n"
    "       CASE WHEN s.id IS NULL THEN\n"
    "         (SELECT group_concat(COALESCE(j.first_seen_at, j.ingested_at), char(10))\n"
    "          FROM iocs j WHERE j.value = i.value AND j.type = i.type) END\n"
    "FROM iocs i CROSS JOIN ioc_enrichment e CROSS JOIN iocs f\n"
    "  LEFT JOIN stix_identities s ON s.type = i.type AND s.value = i.value\n"
    "WHERE e.ioc = i.value AND e.ioc_type = i.type AND e.vt_hits > 2\n"
    "  AND NOT EXISTS (SELECT 1 FROM iocs j\n"
    "                  WHERE j.value = i.value AND j.type = i.type AND j.id > i.id)\n"
    "  AND f.id = (SELECT MIN(j.id) FROM iocs j WHERE j.value = i.value AND j.type = i.type)\n"
    "ORDER BY i.id DESC";

// The "created" and enrichment time of a row's object as text: recorded,
// else what recording will give it; for the spellings of one object the
// latest enrichment of any of them. None for a row whose object comes at
// another spelling's row.
struct SourceTimes {
  std::string created;
  std::optional<std::string> enriched_at;
};

std::optional<SourceTimes> source_times(db::Connection& conn, const StixSpellings& spellings,
                                        const db::Statement& rows, const std::string& type,
                                        const std::string& value) {
  std::optional<std::string> enriched_at = rows.column_optional_text(7);
  if (const SpellingGroup* group = spellings.group_of(type, value)) {
    if (rows.column_int64(0) != group->last_row) return std::nullopt;
    if (group->last_enriched_at) enriched_at = stix_timestamp(*group->last_enriched_at);
    return SourceTimes{stix_timestamp(group->created_of(recorded_created(conn, group->id))),
                       std::move(enriched_at)};
  }
  if (std::optional<std::string> recorded = rows.column_optional_text(8)) {
    return SourceTimes{std::move(*recorded), std::move(enriched_at)};
  }
  if (std::optional<std::string> recorded = recorded_created(conn, stix_object_id(type, value))) {
    return SourceTimes{std::move(*recorded), std::move(enriched_at)};
  }
  const CreatedSources sources{
      .earliest_stored = earliest_stored_time(rows.column_optional_text(10).value_or("")),
      .enrichment_first_seen = read_stored_time(rows.column_optional_text(9)),
      .enriched_at = read_stored_time(enriched_at)};
  return SourceTimes{stix_timestamp(sources.created()), std::move(enriched_at)};
}

}  // namespace

std::vector<StixSourceRow> read_stix_source_rows(db::Connection& conn, std::int64_t limit,
                                                 const std::function<void()>& between_reads) {
  const db::ReadTransaction snapshot(conn);
  const StixSpellings spellings = StixSpellings::read(conn);
  if (between_reads) between_reads();
  auto rows = conn.prepare(kSourceRows);
  std::vector<StixSourceRow> out;
  while (static_cast<std::int64_t>(out.size()) < limit && rows.step()) {
    std::string value = rows.column_text(1);
    std::string type = rows.column_text(2);
    std::optional<SourceTimes> times = source_times(conn, spellings, rows, type, value);
    if (!times) continue;
    out.push_back({.value = std::move(value),
                   .type = std::move(type),
                   .vt_hits = rows.column_optional_int64(3),
                   .vt_score = rows.column_optional_int64(4),
                   .first_seen = rows.column_optional_text(5),
                   .ingested_at = rows.column_optional_text(6),
                   .enriched_at = std::move(times->enriched_at),
                   .created = std::move(times->created)});
  }
  return out;
}

std::string stix_bundle_text(const std::vector<StixSourceRow>& rows,
                             const std::function<std::string()>& new_uuid) {
  std::string out = "{\n  \"type\": \"bundle\",\n  \"id\": ";
  out += dump_json(Json(fmt::format("bundle--{}", new_uuid())));
  bool any = false;
  for (const StixSourceRow& row : rows) {
    const std::optional<Json> object = exported_object(row);
    if (!object) continue;
    out += any ? ",\n" : ",\n  \"objects\": [\n";
    any = true;
    append_indented(out, *object);
  }
  if (any) out += "\n  ]";
  out += "\n}";
  return out;
}

void export_stix_bundle(db::Connection& conn, const std::filesystem::path& path) {
  const std::vector<StixSourceRow> rows = read_stix_source_rows(conn, kStixExportLimit);
  const std::string text = stix_bundle_text(rows, platform::random_uuid_v4);
  detail::create_parent_folder(path);
  platform::replace_file_atomically(path, text);
}

}  // namespace zelvo::publish
