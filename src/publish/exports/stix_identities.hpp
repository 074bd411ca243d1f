#pragma once
// The stored identities of the STIX objects made from indicators (table
// stix_identities): for every stored spelling of a value that gives an
// object, the object's id and its "created" time. The time is fixed when the
// object's first spelling is recorded and never changes afterwards, also
// when the indicator rows that held the value are removed: STIX keeps
// "created" across every version of an object.
//
// An indicator gives an object when its type is one the objects are made for
// (domain, ip, url, md5, sha1, sha256, email, cve) and its enrichment counted
// more than 2 VirusTotal hits. A value not recorded yet is served with the
// "created" its recording will give it (see CreatedSources), so readers that
// cannot write (a read-only file, a lock held elsewhere) serve the same
// objects as those that can. The TAXII server records in the background,
// retention before it deletes.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/db/database.hpp"
#include "common/db/statement_cache.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::publish {

// What the "created" time of a value first recorded is made of, over every
// stored row of every spelling recorded together: the earliest stored time
// (first seen, else stored), the earliest enrichment first-seen time and the
// earliest enrichment time.
struct CreatedSources {
  std::optional<UtcTime> earliest_stored{};
  std::optional<UtcTime> enrichment_first_seen{};
  std::optional<UtcTime> enriched_at{};

  // Takes the earlier of each time.
  void merge(const CreatedSources& other);
  // The earliest of the stored and the enrichment first-seen times; without
  // either, the enrichment time; without that, the Unix epoch.
  UtcTime created() const;
};

// The earliest readable time among stored time texts joined by line feeds
// (as SQLite's group_concat(..., char(10)) gives them); none when none reads.
std::optional<UtcTime> earliest_stored_time(std::string_view joined_texts);

// The "created" recorded for the object `id`, as written; none when no
// spelling of it is recorded or the table is missing. The second form keeps
// its statement with the connection.
std::optional<std::string> recorded_created(db::Connection& conn, const std::string& id);
std::optional<std::string> recorded_created(db::CachedConnection& conn, const std::string& id);

// What a caller of record_stix_identities is told of each of its
// transactions: `began` inside it before its first write, `inserted` with
// each row it inserted (type, value, id, created), `ending` inside it after
// its last write, `committed` after it committed (any may be empty).
struct RecordingSteps {
  std::function<void()> began;
  std::function<void(const std::string& type, const std::string& value, const std::string& id,
                     const std::string& created)>
      inserted;
  std::function<void()> ending;
  std::function<void()> committed;
};

// Creates the table when missing and records every spelling that gives an
// object and has no row yet: a spelling of an id already recorded takes that
// id's "created", the spellings of one id recorded together share the
// earliest. The spellings of one id go into one transaction; a transaction
// ends once it has written for `batch_time`, so no single one holds the write
// lock much longer. Returns how many were added. Database errors are thrown
// (the open transaction rolled back, the ones before it kept).
std::size_t record_stix_identities(
    db::Connection& conn, std::chrono::milliseconds batch_time = std::chrono::milliseconds(50),
    const RecordingSteps& steps = {});

}  // namespace zelvo::publish
