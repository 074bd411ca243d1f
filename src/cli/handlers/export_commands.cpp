/*
 * Maps the four export subcommands onto their publish functions, turning the --out text into a
 * path. The confirmation is printed only after the call returns, so a thrown error leaves no line.
 */
#include "cli/handlers/export_commands.hpp"

#include <filesystem>

#include "publish/exports/csv_exports.hpp"
#include "publish/exports/stix_export.hpp"

namespace zelvo::cli {

void run_export(db::Connection& conn, const Export& command, UtcTime now, LineWriter& out) {
  // Only export and export-iocs take the limit, include-junk and the run's `now`; export-stix and
  // export-iocs-csv pass just the path.
  publish::export_items_csv(conn, std::filesystem::path(command.out), command.limit,
                            command.include_junk, now);
  out.line("[+] Exported to " + command.out);
}

void run_export_iocs(db::Connection& conn, const ExportIocs& command, UtcTime now,
                     LineWriter& out) {
  publish::export_recent_iocs_csv(conn, std::filesystem::path(command.out), command.limit,
                                  command.include_junk, now);
  out.line("[+] Exported IOCs to " + command.out);
}

void run_export_stix(db::Connection& conn, const ExportStix& command, LineWriter& out) {
  publish::export_stix_bundle(conn, std::filesystem::path(command.out));
  out.line("[+] Exported STIX 2.1 bundle: " + command.out);
}

void run_export_iocs_csv(db::Connection& conn, const ExportIocsCsv& command, LineWriter& out) {
  publish::export_ioc_csv(conn, std::filesystem::path(command.out));
  out.line("[+] Exported IOC CSV: " + command.out);
}

}  // namespace zelvo::cli
