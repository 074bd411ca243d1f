/*
 * Turns each artifact subcommand's parsed options into one call of the extract layer on the
 * caller's connection. Add and export print a confirmation only after their call returns, so an
 * error leaves no line; the listing prints through the operation itself.
 */
#include "cli/handlers/artifact_commands.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <optional>

#include "common/time/time_text.hpp"
#include "extract/artifact_export.hpp"
#include "extract/artifacts.hpp"

namespace zelvo::cli {

void run_add_artifact(db::Connection& conn, const AddArtifact& command, LineWriter& out) {
  std::optional<std::filesystem::path> file;
  // An absent --file stays std::nullopt, so add_artifact gets no path at all rather than an empty
  // one. The content option is passed as given either way.
  if (command.file) file = std::filesystem::path(*command.file);
  extract::add_artifact(conn, command.item_url, command.kind, command.name, file, command.content);
  out.line(fmt::format("[+] Artifact added: kind={}, name='{}'", command.kind, command.name));
}

void run_list_artifacts(db::Connection& conn, const ListArtifacts& command, LineWriter& out) {
  extract::list_artifacts(conn, command.item_url, out);
}

void run_export_artifacts(db::Connection& conn, const ExportArtifacts& command, LineWriter& out) {
  extract::export_artifacts_ndjson(conn,
                                   {.kind = command.kind,
                                    .days = command.days,
                                    .include_junk = command.include_junk,
                                    .limit = command.limit},
                                   std::filesystem::path(command.out), utc_now());
  out.line(fmt::format("[+] Exported {} artifacts to {}", command.kind, command.out));
}

}  // namespace zelvo::cli
