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
// more than 2 VirusTotal hits. The TAXII server and the bundle export record
// what they are about to serve before they read it, and retention before it
// deletes, so every reader finds the same id and "created".

#include <cstddef>
#include <optional>

#include "common/db/database.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::publish {

// The "created" time of a value first recorded: the earliest of its stored
// times (first seen, else stored) and its enrichment's first-seen time;
// without any, the enrichment time; without that, the Unix epoch.
UtcTime first_created_time(std::optional<UtcTime> earliest_stored,
                           std::optional<UtcTime> enrichment_first_seen,
                           std::optional<UtcTime> enriched_at);

// Creates the table when missing and records every spelling that gives an
// object and has no row yet, in one write transaction: a spelling of an id
// already recorded takes that id's "created". Returns how many were added.
// Database errors are thrown (the transaction rolled back).
std::size_t record_stix_identities(db::Connection& conn);

}  // namespace zelvo::publish
