#pragma once
// The database schema: one batch, shared by every program that opens the
// database file. Every table and index is created only when missing; existing
// ones are left exactly as they are (there is no migration).

#include <array>
#include <string_view>

#include "common/db/database.hpp"

namespace zelvo::db {

// The journal mode (WAL, kept in the file), the connection's synchronous mode
// and foreign-key setting, then 14 tables and 19 indexes, and the triggers
// that keep the change tokens (table change_tokens, one row): `indicators`
// and `identities`, each a fresh random value after every change to its
// tables (iocs and ioc_enrichment; stix_identities).
extern const std::string_view SCHEMA_SQL;

// A trigger's name, by the table it is on.
struct SchemaTrigger {
  std::string_view table;
  std::string_view name;
};
// The names of those triggers.
extern const std::array<SchemaTrigger, 9> CHANGE_TOKEN_TRIGGERS;

// The part of the batch that creates the table of STIX object identities,
// its index, the change tokens' table and their triggers (the row comes from
// ensure_change_tokens_row), for connections that
// record identities without running the batch (iocs and ioc_enrichment
// must exist).
extern const std::string_view STIX_IDENTITIES_SQL;

// Adds the one row of the change tokens when it is missing; reads only when
// it is there, so a connection that may not write passes.
void ensure_change_tokens_row(Connection& conn);

// Creates, when missing, the table of spelling keys (ioc_spelling_keys: per
// stored digest, CVE id or IPv6 address, the key every spelling of its
// object shares; NULL for an IPv6 address until a program fills it in), its
// index and triggers (SPELLING_KEY_TRIGGERS: the keys follow iocs and move
// the indicators token), and the keys of the rows already stored; with them
// the table of values that may be one of a group (ioc_grouped_values: a
// value stored in more than one row of its type, or sharing its key with
// another value) and its triggers (it moves the indicators token too), all
// in one transaction. Reads only when both tables are there.
void ensure_spelling_keys(Connection& conn);
extern const std::array<SchemaTrigger, 14> SPELLING_KEY_TRIGGERS;

// Runs SCHEMA_SQL on `conn` statement by statement, without a transaction
// around it, then ensure_change_tokens_row and ensure_spelling_keys. A batch
// that finds the file locked by another connection, or its schema changed by
// one, is run again after a short pause (up to 100 times); otherwise the
// first failing statement ends the batch with its error, unchanged, and the
// statements before it stay applied.
void ensure_schema(Connection& conn);

// Opens `path` (Connection::open) and runs the schema batch on it; a failure
// of the batch is dropped, as the tables may be there all the same and a
// missing one shows up in the writes. An open failure is thrown.
Connection open_with_schema(const std::filesystem::path& path);

}  // namespace zelvo::db
