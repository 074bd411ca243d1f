#include "cli/handlers/import_commands.hpp"

#include <fmt/format.h>

#include "ingest/ioc_file/ioc_file_import.hpp"
#include "ingest/stix_import/stix_import.hpp"

namespace zelvo::cli {

void run_ingest_stix(db::Connection& conn, const IngestStix& command, UtcTime now,
                     LineWriter& out) {
  const auto counts =
      ingest::import_stix_bundle(conn, command.path, command.source, command.source_url,
                                 format_rfc3339(now), SkipReporter("[!] "));
  // A database moved during the import: the run fails, and says no "OK".
  db::check_database_in_place(conn);
  out.line(fmt::format(
      "[+] STIX import OK: item_id={} indicators_seen={} iocs_inserted={} tags_linked={}",
      counts.item_id, counts.indicators_seen, counts.iocs_inserted, counts.tags_linked));
}

void run_bulk_import_iocs(db::Connection& conn, const BulkImportIocs& command, UtcTime now,
                          LineWriter& out) {
  const auto counts =
      ingest::import_ioc_file(conn, command.path, command.source, command.source_url,
                              format_rfc3339(now), SkipReporter("[!] "));
  // A database moved during the import: the run fails, and says no "OK".
  db::check_database_in_place(conn);
  out.line(fmt::format("[+] IOC import OK: item_id={} lines_seen={} inserted={} skipped={}",
                       counts.item_id, counts.lines_seen, counts.inserted, counts.skipped));
}

}  // namespace zelvo::cli
