#pragma once
// The database schema: one batch, shared by every program that opens the
// database file. Every table and index is created only when missing; existing
// ones are left exactly as they are (there is no migration).

#include <array>
#include <string_view>

#include "common/db/database.hpp"

namespace zelvo::db {

// The journal mode (WAL, kept in the file), the connection's synchronous mode
// and foreign-key setting, then the tables and indexes of the items, their
// indicators, tags, rules and settings (ensure_change_tokens adds the rest).
extern const std::string_view SCHEMA_SQL;

// A trigger's name, by the table it is on.
struct SchemaTrigger {
  std::string_view table;
  std::string_view name;
};
// The triggers that keep the change tokens (table change_tokens, one row):
// `indicators` and `identities`, each a fresh random value after every
// change to its tables (iocs and ioc_enrichment; stix_identities), made by
// any program that writes with triggers on. This program's own connections
// move them once per transaction instead (detail/token_keeper.hpp).
extern const std::array<SchemaTrigger, 9> CHANGE_TOKEN_TRIGGERS;

// The table of STIX object identities and its index, the change tokens'
// table and their triggers, each created when missing (iocs and
// ioc_enrichment must exist).
extern const std::string_view STIX_IDENTITIES_SQL;

// Makes the change tokens whole in one transaction: STIX_IDENTITIES_SQL, the
// tokens' row, and the drop of what an earlier form of the file kept for the
// TAXII server (the spelling keys and grouped values with their triggers).
// Reads only when all is in place, so a connection that may not write
// passes. Database errors are thrown.
void ensure_change_tokens(Connection& conn);

// Runs SCHEMA_SQL on `conn` statement by statement, without a transaction
// around it, then ensure_change_tokens. A batch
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
