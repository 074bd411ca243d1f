#pragma once
// What keys the answers and spelling groups the TAXII server keeps: values
// read inside the page's own read transaction from the database itself, so
// a file replaced, restored or checkpointed by another program is never
// served from another state.
//
//   const db::ReadTransaction snapshot(conn.connection());
//   if (const auto key = keys.read(conn)) { ... keep under key->groups / key->answers }
//
// The change tokens (see common/db/schema.hpp) move with every change to the
// rows the curated collection is made of, whichever program makes it; the
// schema version with every change to the tables, their indexes and
// triggers. A file without the tokens or without every one of their
// triggers (an older file not yet opened by a writer, or one whose triggers
// were dropped) gives no key: nothing read from it is kept.

#include <cstdint>
#include <optional>
#include <string>

#include "common/db/statement_cache.hpp"

namespace zelvo::publish::detail {

struct SnapshotKey {
  std::string groups;      // the indicator rows (iocs, ioc_enrichment) and the schema
  std::string answers;     // those, and the recorded identities
  std::string identities;  // the recorded identities (stix_identities) and the schema
};

// Reads the key of the snapshot of `conn`'s open read transaction. One per
// connection: it remembers the schema version whose triggers it found, and a
// connection reads one file for its whole life. Database errors other than a
// missing table are thrown.
class SnapshotKeys {
 public:
  std::optional<SnapshotKey> read(db::CachedConnection& conn);

 private:
  bool triggers_in_schema(db::CachedConnection& conn, std::int64_t schema_version);

  std::optional<std::int64_t> checked_schema_;  // the version triggers were looked for in
  bool triggers_found_ = false;                 // and whether all were there
};

}  // namespace zelvo::publish::detail
