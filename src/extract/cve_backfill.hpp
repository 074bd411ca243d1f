#pragma once
// The CVE and malware-family backfill of stored items: adds the CVE ids and
// family names found in the text of many items at once to item_cves and
// item_malware. It only adds rows; tags found earlier stay.

#include <cstdint>
#include <optional>

#include "common/db/database.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::extract {

// Scans title, summary and content of the non-junk items (with `days`, only
// those published, else first seen, at or after `now` minus that many days,
// compared as "YYYY-MM-DD HH:MM:SS" text; without, all of them) and inserts:
// every "CVE-yyyy-nnnn" (capital letters only, stored upper-case), each name
// of BACKFILL_FAMILY_NAMES found as a whole word in any case (stored as
// listed), and every word of a stem of three or more characters (letters,
// digits, '.', '_', '-') ending in Loader, Stealer, RAT, Botnet, Wiper,
// Backdoor or Banker (stored as written). Returns the number of rows added;
// pairs already stored add nothing. All inserts share one transaction, rolled
// back on any error. A day count whose cutoff falls outside the years 0 to
// 9999 is an error before anything is read.
std::uint64_t backfill_cve_malware_tags(db::Connection& conn, std::optional<std::int64_t> days,
                                        UtcTime now);

}  // namespace zelvo::extract
