#pragma once
// Handlers of the offline imports, ingest-stix and bulk-import-iocs. Each
// takes the time text of its rows once, runs its import on the run's handler
// connection and prints its counts; an error travels up unchanged.

#include "cli/cli_model.hpp"
#include "common/core/line_writer.hpp"
#include "common/db/database.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::cli {

// "[+] STIX import OK: item_id=<id> indicators_seen=<n> iocs_inserted=<n> tags_linked=<n>"
void run_ingest_stix(db::Connection& conn, const IngestStix& command, UtcTime now, LineWriter& out);

// "[+] IOC import OK: item_id=<id> lines_seen=<n> inserted=<n> skipped=<n>"
void run_bulk_import_iocs(db::Connection& conn, const BulkImportIocs& command, UtcTime now,
                          LineWriter& out);

}  // namespace zelvo::cli
