#pragma once
// Maintenance of the stored items: ageing (`retain`, also a step of the
// export run) and emptying the whole database (`reset-db`).

#include <chrono>
#include <ostream>

#include "common/db/database.hpp"

namespace zelvo::cli {

// Marks as junk every unmarked item older than 7 days before `now` and
// deletes every item older than 30 days, together with its rows in iocs,
// item_tags, artifacts, item_techniques, item_cves and item_malware. An item's
// age is datetime(COALESCE(published_at, first_seen_at)); an item without a
// time, or with a text datetime() cannot read, is never old. Everything runs in
// one write transaction: on any error nothing is applied and the error is
// thrown unchanged. Prints nothing.
void apply_retention(db::Connection& conn, std::chrono::system_clock::time_point now);

// Drops every table of the system (the schema's tables and stix_objects) in
// one transaction with foreign keys off, then compacts the file with VACUUM
// and turns foreign keys back on (also on failure). The next schema batch
// recreates the tables empty. Prints nothing.
void reset_database(db::Connection& conn);

// The `reset-db` command: resets the database and prints
// "[+] Database reset (all data removed)." on `out` when that succeeded.
void run_reset_db(db::Connection& conn, std::ostream& out);

}  // namespace zelvo::cli
