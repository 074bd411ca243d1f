/*
 * Hands each extraction subcommand to one extract-layer operation on the handler connection. Only
 * add-tag, backfill-tags and update-techniques print a line of their own; the other handlers leave
 * all output to the operation. Backfill is the only handler here that ensures the schema before it
 * works.
 */
#include "cli/handlers/extraction_commands.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "common/core/skip_reporter.hpp"
#include "common/db/schema.hpp"
#include "extract/cve_backfill.hpp"
#include "extract/rule_import.hpp"
#include "extract/tags.hpp"
#include "extract/technique_mapping.hpp"

namespace zelvo::cli {
namespace {

// The window of backfill-tags when no DAYS is given.
constexpr std::int64_t kDefaultBackfillDays = 8;

}  // namespace

void run_add_tag(db::Connection& conn, const AddTag& command, LineWriter& out) {
  extract::add_tag(conn, command.item_url, command.name, command.kind);
  out.line(fmt::format("[+] Tagged item with {} ({})", command.name, command.kind));
}

void run_list_tags(db::Connection& conn, const ListTags& command, LineWriter& out) {
  extract::list_tags(conn, command.item_url, out);
}

void run_find_by_tag(db::Connection& conn, const FindByTag& command, UtcTime now, LineWriter& out) {
  extract::find_items_by_tag(conn, command.name, command.days, command.include_junk, now, out);
}

void run_backfill_tags(db::Connection& conn, const BackfillTags& command, UtcTime now,
                       LineWriter& out) {
  db::ensure_schema(conn);  // the tag tables, should the file have lost them
  const std::uint64_t added =
      extract::backfill_cve_malware_tags(conn, command.days.value_or(kDefaultBackfillDays), now);
  out.line(fmt::format("Backfill complete. Inserted/ignored {} rows.", added));
}

void run_update_techniques(db::Connection& conn, const UpdateTechniques& command, LineWriter& out) {
  const std::uint64_t added =
      extract::map_item_techniques(conn, command.id, {.head = 5, .tail = 5}, "attack_map.yaml");
  out.line(fmt::format("Inserted {} techniques", added));
}

void run_ingest_other(db::Connection& conn, const IngestOther& command, UtcTime now,
                      LineWriter& out) {
  // The reporter is built from the prefix alone, with no writer passed, unlike the IOC list
  // handlers that hand it err.
  const SkipReporter skips("[!] ");
  extract::import_rule_dir(conn, std::filesystem::path(command.dir), command.kind, now, skips, out);
}

void run_extract_iocs_from_rules(db::Connection& conn, UtcTime now, LineWriter& out) {
  extract::extract_iocs_from_rules(conn, now, out);
}

}  // namespace zelvo::cli
