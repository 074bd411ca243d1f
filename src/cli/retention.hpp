#pragma once
// Maintenance of the stored items: ageing (`retain`, also a step of the
// export run) and emptying the whole database (`reset-db`).

#include <chrono>
#include <cstddef>

#include "common/core/line_writer.hpp"
#include "common/core/pause.hpp"
#include "common/db/database.hpp"

namespace zelvo::cli {

// How a retention run shares the database with writers of other
// connections (feed tasks, the desktop console): items per write transaction,
// short enough that they wait milliseconds rather than seconds for the lock,
// and the pause between two transactions that lets them in.
struct RetentionPace {
  std::size_t batch_size = 500;
  Pause pause = pause_for_real;
};

// Marks as junk every unmarked item older than 7 days before `now` and
// deletes every item older than 30 days, together with its rows in iocs,
// item_tags, artifacts, item_techniques, item_cves and item_malware. An item's
// age is datetime(COALESCE(published_at, first_seen_at)); an item without a
// time, or with a text datetime() cannot read, is never old. Before any item
// is deleted, the identities of the STIX objects not recorded yet are (see
// publish/exports/stix_identities.hpp), so the objects keep their "created".
//
// The old items are found by one read outside any write transaction; they are
// then marked, and afterwards deleted, in batches of `pace.batch_size`, each
// in its own write transaction (run again while another writer holds the
// database) that re-checks the age of its items, with a pause of a few
// milliseconds between two batches. A batch is applied whole or
// not at all; on an error the batches before it stay applied and the error is
// thrown unchanged. Prints nothing.
void apply_retention(db::Connection& conn, std::chrono::system_clock::time_point now,
                     const RetentionPace& pace = {});

// Drops every table of the system (the schema's tables and stix_objects) in
// one transaction with foreign keys off, then compacts the file with VACUUM
// and turns foreign keys back on (also on failure). The next schema batch
// recreates the tables empty. Prints nothing.
void reset_database(db::Connection& conn);

// The `reset-db` command: resets the database and prints
// "[+] Database reset (all data removed)." on `out` when that succeeded.
void run_reset_db(db::Connection& conn, LineWriter& out);

}  // namespace zelvo::cli
