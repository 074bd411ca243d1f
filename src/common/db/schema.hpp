#pragma once
// The database schema: one batch, shared by every program that opens the
// database file. Every table and index is created only when missing; existing
// ones are left exactly as they are (there is no migration).

#include <string_view>

#include "common/db/database.hpp"

namespace zelvo::db {

// The journal mode (WAL, kept in the file), the connection's synchronous mode
// and foreign-key setting, then 13 tables and 19 indexes.
extern const std::string_view SCHEMA_SQL;

// The part of the batch that creates the table of STIX object identities
// and its index, for connections that write it without running the batch.
extern const std::string_view STIX_IDENTITIES_SQL;

// Runs SCHEMA_SQL on `conn` statement by statement, without a transaction
// around it. A batch that finds the file locked by another connection is run
// again after a short pause (up to 100 times); otherwise the first failing
// statement ends the batch with its error, unchanged, and the statements
// before it stay applied.
void ensure_schema(Connection& conn);

// Opens `path` (Connection::open) and runs the schema batch on it; a failure
// of the batch is dropped, as the tables may be there all the same and a
// missing one shows up in the writes. An open failure is thrown.
Connection open_with_schema(const std::filesystem::path& path);

}  // namespace zelvo::db
