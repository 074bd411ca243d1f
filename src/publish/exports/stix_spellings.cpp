#include "publish/exports/stix_spellings.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <utility>

#include "publish/exports/stix_identities.hpp"
#include "publish/exports/stix_vocabulary.hpp"

namespace zelvo::publish {
namespace {

// The rows of every spelling that may have a twin: a digest not in lower
// case, a CVE id not in capitals, any IPv6 address. Conditions on the
// indicator alone are tried before its enrichment is looked up.
constexpr std::string_view kVariantRows =
    "SELECT i.id, i.type, i.value, COALESCE(i.first_seen_at, i.ingested_at), e.first_seen,\n"
    "       e.enriched_at\n"
    "FROM iocs i CROSS JOIN ioc_enrichment e\n"
    "WHERE ((i.type IN ('md5', 'sha1', 'sha256') AND i.value <> lower(i.value))\n"
    "       OR (i.type = 'cve' AND i.value <> upper(i.value))\n"
    "       OR (i.type = 'ip' AND instr(i.value, ':') > 0))\n"
    "  AND e.ioc = i.value AND e.ioc_type = i.type AND e.vt_hits > 2";

// The values stored in more than one row, read from the value index alone.
constexpr std::string_view kRepeatedValues =
    "SELECT value FROM iocs GROUP BY value HAVING count(*) > 1";

// The rows of every spelling of one value (any type) that gives an object.
constexpr std::string_view kValueRows =
    "SELECT i.id, i.type, COALESCE(i.first_seen_at, i.ingested_at), e.first_seen, e.enriched_at\n"
    "FROM iocs i CROSS JOIN ioc_enrichment e\n"
    "WHERE i.value = ?1 AND e.ioc = i.value AND e.ioc_type = i.type AND e.vt_hits > 2";

std::string spelling_key(std::string_view type, std::string_view value) {
  std::string key(type);
  key += '\n';
  key += value;
  return key;
}

std::optional<UtcTime> later(std::optional<UtcTime> a, std::optional<UtcTime> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

std::atomic<std::size_t> group_reads{0};

struct Spelling {
  std::string type;
  std::string value;
  std::int64_t first_row = 0;
  std::int64_t last_row = 0;
  CreatedSources sources;
  std::optional<UtcTime> last_enriched_at;

  bool one_row() const { return first_row == last_row; }

  void add_row(std::int64_t row, CreatedSources row_sources) {
    first_row = first_row == 0 ? row : std::min(first_row, row);
    last_row = std::max(last_row, row);
    last_enriched_at = later(last_enriched_at, row_sources.enriched_at);
    sources.merge(row_sources);
  }
};

CreatedSources sources_of(const db::Statement& rows, int first_column) {
  return {.earliest_stored = read_stored_time(rows.column_optional_text(first_column)),
          .enrichment_first_seen = read_stored_time(rows.column_optional_text(first_column + 1)),
          .enriched_at = read_stored_time(rows.column_optional_text(first_column + 2))};
}

// Adds to `into` the rows of `value` (read by `rows`, a kValueRows
// statement) of each type `wanted` takes.
template <class Wanted>
void add_value_rows(db::Statement& rows, const std::string& value, Wanted wanted,
                    std::map<std::string, Spelling>& into) {
  rows.bind(1, value);
  while (rows.step()) {
    if (rows.column_type(1) != db::ColumnType::Text) continue;
    std::string type = rows.column_text(1);
    if (!wanted(type)) continue;
    Spelling& spelling = into[spelling_key(type, value)];
    spelling.type = std::move(type);
    spelling.value = value;
    spelling.add_row(rows.column_int64(0), sources_of(rows, 2));
  }
  rows.reset();
}

// Every spelling that may have a twin, with the shown spelling of each
// digest and CVE id that is stored too, by key.
std::map<std::string, Spelling> candidate_spellings(db::Connection& conn) {
  std::map<std::string, Spelling> spellings;
  auto rows = conn.prepare(kVariantRows);
  while (rows.step()) {
    if (rows.column_type(1) != db::ColumnType::Text ||
        rows.column_type(2) != db::ColumnType::Text) {
      continue;
    }
    std::string type = rows.column_text(1);
    std::string value = rows.column_text(2);
    Spelling& spelling = spellings[spelling_key(type, value)];
    if (spelling.type.empty()) {
      spelling.type = std::move(type);
      spelling.value = std::move(value);
    }
    spelling.add_row(rows.column_int64(0), sources_of(rows, 3));
  }
  std::vector<std::pair<std::string, std::string>> shown;  // every IPv6 form was read above
  for (const auto& [key, spelling] : spellings) {
    if (spelling.type == "ip") continue;
    shown.emplace_back(spelling.type, stix_shown_value(spelling.type, spelling.value));
  }
  auto value_rows = conn.prepare(kValueRows);
  for (auto& [type, value] : shown) {
    if (spellings.contains(spelling_key(type, value))) continue;
    add_value_rows(
        value_rows, value, [&](const std::string& row_type) { return row_type == type; },
        spellings);
  }
  return spellings;
}

// Adds the spellings of every value stored in more than one row that were
// not read as candidates.
void add_repeated_values(db::Connection& conn, std::map<std::string, Spelling>& spellings) {
  std::vector<std::string> values;
  auto repeated = conn.prepare(kRepeatedValues);
  while (repeated.step()) {
    if (repeated.column_type(0) == db::ColumnType::Text) values.push_back(repeated.column_text(0));
  }
  std::map<std::string, Spelling> found;
  auto value_rows = conn.prepare(kValueRows);
  for (const std::string& value : values) {
    // A spelling read as a candidate came with every row of it.
    add_value_rows(
        value_rows, value,
        [&](const std::string& type) { return !spellings.contains(spelling_key(type, value)); },
        found);
  }
  spellings.merge(found);
}

}  // namespace

UtcTime SpellingGroup::created_of(const std::optional<std::string>& recorded) const {
  return read_stored_time(recorded).value_or(unrecorded_created);
}

std::size_t StixSpellings::reads_so_far() { return group_reads.load(); }

StixSpellings StixSpellings::read(db::Connection& conn, RepeatedValues repeated) {
  ++group_reads;
  // An object's id follows from its type and the value it shows, so the
  // spellings are grouped by those and the id made for groups alone.
  std::unordered_map<std::string, std::vector<const Spelling*>> by_shown;
  std::map<std::string, Spelling> spellings = candidate_spellings(conn);
  if (repeated == RepeatedValues::grouped) add_repeated_values(conn, spellings);
  for (const auto& [key, spelling] : spellings) {
    by_shown[spelling_key(spelling.type, stix_shown_value(spelling.type, spelling.value))]
        .push_back(&spelling);
  }
  StixSpellings out;
  for (auto& [shown, members] : by_shown) {
    if (members.size() < 2 &&
        (repeated == RepeatedValues::left_out || members.front()->one_row())) {
      continue;
    }
    const std::string id = stix_object_id(members.front()->type, members.front()->value);
    SpellingGroup group{.id = id,
                        .first_row = members.front()->first_row,
                        .last_row = 0,
                        .spellings = members.size()};
    CreatedSources sources;
    for (const Spelling* member : members) {
      group.first_row = std::min(group.first_row, member->first_row);
      group.last_row = std::max(group.last_row, member->last_row);
      sources.merge(member->sources);
      group.last_enriched_at = later(group.last_enriched_at, member->last_enriched_at);
      const std::string key = spelling_key(member->type, member->value);
      out.bytes_ += key.size() + 64;
      out.group_by_spelling_.emplace(key, out.groups_.size());
    }
    group.unrecorded_created = sources.created();
    out.bytes_ += sizeof(SpellingGroup) + group.id.size();
    out.groups_.push_back(std::move(group));
  }
  return out;
}

const SpellingGroup* StixSpellings::group_of(std::string_view type, std::string_view value) const {
  if (group_by_spelling_.empty()) return nullptr;
  const auto found = group_by_spelling_.find(spelling_key(type, value));
  return found == group_by_spelling_.end() ? nullptr : &groups_[found->second];
}

}  // namespace zelvo::publish
