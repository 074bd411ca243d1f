#include "publish/exports/stix_spellings.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "common/db/schema.hpp"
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
// digest and CVE id that is stored too, by key.
Spellings candidate_spellings(db::Connection& conn) {
  Spellings spellings;
  auto rows = conn.prepare(kVariantRows);
  while (rows.step()) {
    if (rows.column_type(1) != db::ColumnType::Text ||
        rows.column_type(2) != db::ColumnType::Text) {
      continue;
    }
    spellings[spelling_key(rows.column_text(1), rows.column_text(2))].add_row(rows.column_int64(0),
                                                                              sources_of(rows, 3));
  }
  std::vector<std::pair<std::string, std::string>> shown;  // every IPv6 form was read above
  for (const auto& [key, spelling] : spellings) {
    const auto [type, value] = key_parts(key);
    if (type == "ip") continue;
    shown.emplace_back(type, stix_shown_value(type, value));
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
void add_repeated_values(db::Connection& conn, Spellings& spellings) {
  std::vector<std::string> values;
  auto repeated = conn.prepare(kRepeatedValues);
  while (repeated.step()) {
    if (repeated.column_type(0) == db::ColumnType::Text) values.push_back(repeated.column_text(0));
  }
  Spellings found;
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
  ++group_reads;
  Spellings spellings = candidate_spellings(conn);
  if (repeated == RepeatedValues::grouped) add_repeated_values(conn, spellings);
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

namespace {

// The types whose values are given a spelling key (the same as the keys'
// triggers take): a digest, a CVE id, an address with a ':' (IPv6).
bool has_spelling_key(std::string_view type, std::string_view value) {
  return type == "md5" || type == "sha1" || type == "sha256" || type == "cve" ||
         (type == "ip" && value.find(':') != std::string_view::npos);
}

constexpr std::array<std::string_view, 5> kKeyedTypes = {"md5", "sha1", "sha256", "cve", "ip"};

constexpr std::string_view kUnkeyedOfType =
    "SELECT value FROM ioc_spelling_keys WHERE type = ?1 AND key IS NULL";

constexpr std::string_view kValuesWithKey =
    "SELECT value FROM ioc_spelling_keys WHERE type = ?1 AND key = ?2";

// Reads the unkeyed values of every keyed type, each with the key the
// program gives it, through `add(type, value)`.
template <class Add>
void each_unkeyed(db::Connection& conn, Add add) {
  auto values = conn.prepare(kUnkeyedOfType);
  for (const std::string_view type : kKeyedTypes) {
    values.bind(1, type);
    while (values.step()) {
      if (values.column_type(0) == db::ColumnType::Text) add(type, values.column_text(0));
    }
    values.reset();
  }
}

// The group of one object from its spellings' rows; none for one spelling
// in one row.
std::optional<SpellingGroup> group_of_spellings(const Spellings& spellings) {
  if (spellings.empty()) return std::nullopt;
  if (spellings.size() == 1 && spellings.begin()->second.one_row()) return std::nullopt;
  const auto [type, value] = key_parts(spellings.begin()->first);
  SpellingGroup group{.id = stix_object_id(type, value),
                      .first_row = std::numeric_limits<std::int64_t>::max(),
                      .last_row = 0,
                      .spellings = spellings.size()};
  CreatedSources sources;
  for (const auto& [key, spelling] : spellings) add_to_group(group, sources, spelling);
  group.unrecorded_created = sources.created();
  return group;
}

}  // namespace

UnkeyedSpellings UnkeyedSpellings::read(db::Connection& conn) {
  UnkeyedSpellings out;
  each_unkeyed(conn, [&](std::string_view type, std::string value) {
    out.by_key_[spelling_key(type, stix_shown_value(type, value))].push_back(std::move(value));
    if (!out.holds_type(type)) out.types_.emplace_back(type);
  });
  return out;
}

bool UnkeyedSpellings::holds_type(std::string_view type) const {
  return std::find(types_.begin(), types_.end(), type) != types_.end();
}

const std::vector<std::string>* UnkeyedSpellings::values_with_key(std::string_view type,
                                                                  std::string_view key) const {
  if (by_key_.empty()) return nullptr;
  const auto found = by_key_.find(spelling_key(type, key));
  return found == by_key_.end() ? nullptr : &found->second;
}

std::optional<SpellingGroup> spelling_group_by_keys(db::CachedConnection& conn,
                                                    std::string_view type, std::string_view value,
                                                    const UnkeyedSpellings& unkeyed) {
  std::vector<std::string> values{std::string(value)};
  if (has_spelling_key(type, value)) {
    const std::string key = stix_shown_value(type, value);
    db::CachedStatement keyed = conn.prepare_cached(kValuesWithKey);
    keyed->bind(1, type).bind(2, key);
    while (keyed->step()) {
      if (keyed->column_type(0) == db::ColumnType::Text) values.push_back(keyed->column_text(0));
    }
    if (const std::vector<std::string>* more = unkeyed.values_with_key(type, key)) {
      values.insert(values.end(), more->begin(), more->end());
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
  }
  Spellings spellings;
  db::CachedStatement rows = conn.prepare_cached(kValueRows);
  for (const std::string& spelling : values) {
    add_value_rows(
        *rows, spelling, [&](const std::string& row_type) { return row_type == type; }, spellings);
  }
  return group_of_spellings(spellings);
}

std::size_t fill_spelling_keys(db::Connection& conn, std::chrono::milliseconds batch_time) {
  db::ensure_spelling_keys(conn);
  std::vector<std::pair<std::string, std::string>> unkeyed;  // type, value
  each_unkeyed(conn, [&](std::string_view type, std::string value) {
    unkeyed.emplace_back(type, std::move(value));
  });
  std::size_t filled = 0;
  auto next = unkeyed.begin();
  while (next != unkeyed.end()) {
    db::Transaction transaction(conn);
    auto fill = conn.prepare(
        "UPDATE ioc_spelling_keys SET key = ?3 WHERE type = ?1 AND value = ?2 AND key IS NULL");
    const auto started = std::chrono::steady_clock::now();
    for (; next != unkeyed.end() && std::chrono::steady_clock::now() - started < batch_time;
         ++next) {
      fill.bind(1, next->first)
          .bind(2, next->second)
          .bind(3, stix_shown_value(next->first, next->second));
      filled += static_cast<std::size_t>(fill.run());
      fill.reset();
    }
    transaction.commit();
  }
  return filled;
}

}  // namespace zelvo::publish
