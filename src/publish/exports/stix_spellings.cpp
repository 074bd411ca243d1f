#include "publish/exports/stix_spellings.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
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
  std::string key;
  key.reserve(type.size() + 1 + value.size());
  key += type;
  key += '\n';
  key += value;
  return key;
}

// The type and the value of a spelling's key (a type holds no line feed).
std::pair<std::string_view, std::string_view> key_parts(std::string_view key) {
  const std::size_t feed = key.find('\n');
  return {key.substr(0, feed), key.substr(feed + 1)};
}

std::optional<UtcTime> later(std::optional<UtcTime> a, std::optional<UtcTime> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

std::atomic<std::size_t> group_reads{0};

// One spelling's rows; its type and value are its key's (see spelling_key).
struct Spelling {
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
using Spellings = std::unordered_map<std::string, Spelling>;  // by spelling_key

template <class Wanted>
void add_value_rows(db::Statement& rows, const std::string& value, Wanted wanted, Spellings& into) {
  rows.bind(1, value);
  while (rows.step()) {
    if (rows.column_type(1) != db::ColumnType::Text) continue;
    const std::string type = rows.column_text(1);
    if (!wanted(type)) continue;
    into[spelling_key(type, value)].add_row(rows.column_int64(0), sources_of(rows, 2));
  }
  rows.reset();
}

// Every spelling that may have a twin, with the shown spelling of each
// digest and CVE id that is stored too, by key. `prepare(sql)` gives a
// handle to a statement.
template <class Prepare>
Spellings candidate_spellings(Prepare prepare) {
  Spellings spellings;
  {
    auto variants = prepare(kVariantRows);
    db::Statement& rows = *variants;
    while (rows.step()) {
      if (rows.column_type(1) != db::ColumnType::Text ||
          rows.column_type(2) != db::ColumnType::Text) {
        continue;
      }
      spellings[spelling_key(rows.column_text(1), rows.column_text(2))].add_row(
          rows.column_int64(0), sources_of(rows, 3));
    }
  }
  std::vector<std::pair<std::string, std::string>> shown;  // every IPv6 form was read above
  for (const auto& [key, spelling] : spellings) {
    const auto [type, value] = key_parts(key);
    if (type == "ip") continue;
    shown.emplace_back(type, stix_shown_value(type, value));
  }
  auto value_rows = prepare(kValueRows);
  for (auto& [type, value] : shown) {
    if (spellings.contains(spelling_key(type, value))) continue;
    add_value_rows(
        *value_rows, value, [&](const std::string& row_type) { return row_type == type; },
        spellings);
  }
  return spellings;
}

// Adds the spellings of every value stored in more than one row that were
// not read as candidates.
template <class Prepare>
void add_repeated_values(Prepare prepare, Spellings& spellings) {
  std::vector<std::string> values;
  {
    auto repeated = prepare(kRepeatedValues);
    while (repeated->step()) {
      if (repeated->column_type(0) == db::ColumnType::Text) {
        values.push_back(repeated->column_text(0));
      }
    }
  }
  Spellings found;
  auto value_rows = prepare(kValueRows);
  for (const std::string& value : values) {
    // A spelling read as a candidate came with every row of it.
    add_value_rows(
        *value_rows, value,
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

namespace {

// Takes one spelling's rows into its object's group; `sources` gathers what
// the group's "created" is made of.
void add_to_group(SpellingGroup& group, CreatedSources& sources, const Spelling& spelling) {
  group.first_row = std::min(group.first_row, spelling.first_row);
  group.last_row = std::max(group.last_row, spelling.last_row);
  sources.merge(spelling.sources);
  group.last_enriched_at = later(group.last_enriched_at, spelling.last_enriched_at);
}

// The spellings of one object being taken together: its first spelling,
// and the index of its group once it makes one.
struct ShownGroup {
  const std::string* first_key = nullptr;
  std::size_t members = 0;
  bool one_row = true;
  std::size_t group = 0;
};

}  // namespace

StixSpellings StixSpellings::read(db::Connection& conn, RepeatedValues repeated) {
  return grouped(
      [&](std::string_view sql) { return std::make_unique<db::Statement>(conn.prepare(sql)); },
      repeated);
}

StixSpellings StixSpellings::read(db::CachedConnection& conn, RepeatedValues repeated) {
  return grouped([&](std::string_view sql) { return conn.prepare_cached(sql); }, repeated);
}

template <class Prepare>
StixSpellings StixSpellings::grouped(Prepare prepare, RepeatedValues repeated) {
  ++group_reads;
  Spellings spellings = candidate_spellings(prepare);
  if (repeated == RepeatedValues::grouped) add_repeated_values(prepare, spellings);
  // An object's id follows from its type and the value it shows, so the
  // spellings are grouped by those and the id made for groups alone.
  std::unordered_map<std::string, ShownGroup> by_shown;
  by_shown.reserve(spellings.size());
  std::vector<std::pair<const std::pair<const std::string, Spelling>*, ShownGroup*>> members;
  members.reserve(spellings.size());
  for (const auto& member : spellings) {
    const auto [type, value] = key_parts(member.first);
    ShownGroup& shown = by_shown[spelling_key(type, stix_shown_value(type, value))];
    if (shown.members++ == 0) shown.first_key = &member.first;
    shown.one_row = shown.members == 1 && member.second.one_row();
    members.emplace_back(&member, &shown);
  }
  const auto makes_group = [&](const ShownGroup& shown) {
    return shown.members >= 2 || (repeated == RepeatedValues::grouped && !shown.one_row);
  };
  StixSpellings out;
  for (auto& [shown_key, shown] : by_shown) {
    if (!makes_group(shown)) continue;
    const auto [type, value] = key_parts(*shown.first_key);
    shown.group = out.groups_.size();
    out.groups_.push_back(SpellingGroup{.id = stix_object_id(type, value),
                                        .first_row = std::numeric_limits<std::int64_t>::max(),
                                        .last_row = 0,
                                        .spellings = shown.members});
  }
  std::vector<CreatedSources> sources(out.groups_.size());
  for (const auto& [member, shown] : members) {
    if (!makes_group(*shown)) continue;
    add_to_group(out.groups_[shown->group], sources[shown->group], member->second);
    out.bytes_ += member->first.size() + 64;
    out.group_by_spelling_.emplace(member->first, shown->group);
  }
  for (std::size_t at = 0; at < out.groups_.size(); ++at) {
    out.groups_[at].unrecorded_created = sources[at].created();
    out.bytes_ += sizeof(SpellingGroup) + out.groups_[at].id.size();
  }
  return out;
}

const SpellingGroup* StixSpellings::group_of(std::string_view type, std::string_view value) const {
  if (group_by_spelling_.empty()) return nullptr;
  const auto found = group_by_spelling_.find(spelling_key(type, value));
  return found == group_by_spelling_.end() ? nullptr : &groups_[found->second];
}

}  // namespace zelvo::publish
