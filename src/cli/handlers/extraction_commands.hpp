#pragma once
// Handlers of the extraction commands on stored items: tags (add-tag,
// list-tags, find-by-tag), the CVE and malware-family backfill
// (backfill-tags), ATT&CK technique mapping (update-techniques), the
// rule-folder import (ingest-other) and indicators from stored rules
// (extract-iocs-from-rules). Each passes its options to one extraction
// operation on the run's handler connection and lets an error travel up
// unchanged.

#include "cli/cli_model.hpp"
#include "common/core/line_writer.hpp"
#include "common/db/database.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::cli {

// On success prints "[+] Tagged item with <name> (<kind>)" with the options
// as given.
void run_add_tag(db::Connection& conn, const AddTag& command, LineWriter& out);
void run_list_tags(db::Connection& conn, const ListTags& command, LineWriter& out);
void run_find_by_tag(db::Connection& conn, const FindByTag& command, UtcTime now, LineWriter& out);

// Runs the CVE table batch, then the backfill over DAYS days when given and
// over the last 8 days when not; prints
// "Backfill complete. Inserted/ignored <n> rows.".
void run_backfill_tags(db::Connection& conn, const BackfillTags& command, UtcTime now,
                       LineWriter& out);

// Maps the item's content without its first and last five sentences; prints
// "Inserted <n> techniques".
void run_update_techniques(db::Connection& conn, const UpdateTechniques& command, LineWriter& out);

void run_ingest_other(db::Connection& conn, const IngestOther& command, UtcTime now,
                      LineWriter& out);
void run_extract_iocs_from_rules(db::Connection& conn, UtcTime now, LineWriter& out);

}  // namespace zelvo::cli
