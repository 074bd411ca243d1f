#pragma once
// Handlers of export, export-iocs, export-stix and export-iocs-csv. Each
// writes its file on the run's handler connection and, once the file is
// complete, prints its confirmation line with the --out text as typed.
// Errors travel up unchanged.

#include "cli/cli_model.hpp"
#include "common/core/line_writer.hpp"
#include "common/db/database.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::cli {

// "[+] Exported to <out>".
void run_export(db::Connection& conn, const Export& command, UtcTime now, LineWriter& out);

// "[+] Exported IOCs to <out>".
void run_export_iocs(db::Connection& conn, const ExportIocs& command, UtcTime now, LineWriter& out);

// "[+] Exported STIX 2.1 bundle: <out>".
void run_export_stix(db::Connection& conn, const ExportStix& command, LineWriter& out);

// "[+] Exported IOC CSV: <out>".
void run_export_iocs_csv(db::Connection& conn, const ExportIocsCsv& command, LineWriter& out);

}  // namespace zelvo::cli
