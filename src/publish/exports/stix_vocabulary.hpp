#pragma once
// Small pieces of STIX 2.1 that the bundle export and the TAXII server share:
// CVE reference ids, the stable identity of an object made from a stored
// indicator, and its timestamps.

#include <optional>
#include <string>
#include <string_view>

#include "common/time/time_text.hpp"

namespace zelvo::publish {

// "CVE-2024-0001", "CVE-2024-12345" (the prefix in any case): the identifier
// form STIX's external references accept for the "cve" source, written with
// the prefix in capitals; none for any other text.
std::optional<std::string> cve_reference_id(std::string_view value);

// The form of a stored indicator value that its STIX object shows and that
// makes its id, so that spellings of one value make one object: a CVE id in
// capitals, a digest in lower case, an IPv6 address in its canonical text
// (RFC 5952); any other value as stored.
std::string stix_shown_value(std::string_view ioc_type, std::string_view value);

// The id of the object made from an indicator of `ioc_type` holding `value`:
// "vulnerability--" for a cve, else "indicator--", and a name-based (version
// 5) UUID in the project's own namespace of "<type>:<shown value>". Every
// spelling of one value gets the same id in every answer, every export and
// on every machine.
std::string stix_object_id(std::string_view ioc_type, std::string_view value);

// A stored time text (RFC 3339, SQLite's "YYYY-MM-DD HH:MM:SS" in UTC, or
// that form followed by " UTC" as URLhaus writes it); none when absent or
// unreadable.
std::optional<UtcTime> read_stored_time(const std::optional<std::string>& text);

// "created" and "modified" of an object, as STIX timestamps.
struct StixTimes {
  std::string created;
  std::string modified;
};

// `created` is the first-seen time, `modified` the later of the first-seen
// and the enrichment time. Without a first-seen time the enrichment time
// stands for both; without either, the Unix epoch does, so the object stays
// the same from answer to answer.
StixTimes stix_times(std::optional<UtcTime> first_seen, std::optional<UtcTime> enriched_at);

}  // namespace zelvo::publish
