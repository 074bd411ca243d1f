#pragma once
// The values stored in more than one spelling that make one STIX object: a
// CVE id in several letter cases, a digest in upper and lower case, an IPv6
// address written in several forms (see stix_shown_value). Readers serve
// such an object once, whether its spellings are recorded in
// stix_identities or not.
//
//   const StixSpellings spellings = StixSpellings::read(conn);
//   if (const SpellingGroup* group = spellings.group_of(type, value)) ...
//
// Only a spelling that differs from the value it shows (or an IPv6 address)
// can have a twin, so one pass over the indicator rows finds those, and the
// shown spelling of each is looked up through the value index. Values stored
// in one spelling only are not kept: most databases hold few or no groups.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/statement_cache.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::publish {

// The spellings of one object that give it (their enrichment counted more
// than 2 VirusTotal hits), taken together. Read from the indicators and
// their enrichment alone: the recorded identities are read where the object
// is served (see created_of), so a commit that only records identities
// leaves the groups as they are.
struct SpellingGroup {
  std::string id;                // the object's id
  std::int64_t first_row;        // the earliest indicator row of any spelling
  std::int64_t last_row;         // the latest one
  std::size_t spellings = 0;     // how many: 1 for a value repeated in one spelling
  UtcTime unrecorded_created{};  // what recording the spellings will give
  // The latest enrichment time of any spelling: the object's "modified" is
  // the later of it and "created", wherever the object is served.
  std::optional<UtcTime> last_enriched_at{};

  // The object's "created": the time recorded for its id (`recorded`, as
  // written) when that reads as a time, else what recording will give.
  UtcTime created_of(const std::optional<std::string>& recorded) const;
};

// Whether a value stored in one spelling but in several rows is a group too
// (its rows then need no look-up of their own to find the first one).
enum class RepeatedValues { left_out, grouped };

class StixSpellings {
 public:
  // Reads the groups of the database now. Database errors are thrown.
  // Readers that also read indicator rows read both in one transaction, so
  // a spelling stored meanwhile is in both or in neither.
  static StixSpellings read(db::Connection& conn,
                            RepeatedValues repeated = RepeatedValues::left_out);
  // The same through statements prepared once on `conn` and kept with it.
  static StixSpellings read(db::CachedConnection& conn,
                            RepeatedValues repeated = RepeatedValues::left_out);

  // How many times the groups were read in this process.
  static std::size_t reads_so_far();

  // The group of a spelling stored beside another one; none for a value
  // stored in one spelling only.
  const SpellingGroup* group_of(std::string_view type, std::string_view value) const;

  // Bytes held, roughly.
  std::size_t bytes() const { return bytes_; }

 private:
  template <class Prepare>
  static StixSpellings grouped(Prepare prepare, RepeatedValues repeated);

  std::vector<SpellingGroup> groups_;
  std::unordered_map<std::string, std::size_t> group_by_spelling_;  // "type\nvalue"
  std::size_t bytes_ = 0;
};

}  // namespace zelvo::publish
