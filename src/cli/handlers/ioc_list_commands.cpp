/*
 * Stores IOCs for one item, from a single value or from a list file. Both paths parse first, stop
 * with a message when nothing is valid, check the item, and only then store. Every message, counts
 * included, goes to err.
 */
#include "cli/handlers/ioc_list_commands.hpp"

#include <fmt/format.h>

#include "common/db/item_lookup.hpp"
#include "common/text/file_input.hpp"
#include "common/text/text.hpp"
#include "common/text/utf8.hpp"
#include "extract/ioc_lines.hpp"
#include "extract/ioc_store.hpp"

namespace zelvo::cli {
namespace {

// IOC list files are read whole.
constexpr std::size_t kIocListFileLimit = std::size_t{64} << 20;

// Builds the one line parse_ioc_lines reads. Value "x" with type "ip" gives "x, ip"; with a
// missing or all-blank type it gives "x".
std::string ioc_add_line(const IocAdd& command) {
  if (!command.type || text::trim(*command.type).empty()) return command.value;
  return fmt::format("{}, {}", command.value, *command.type);
}

}  // namespace

void run_ioc_add(db::Connection& conn, const IocAdd& command, UtcTime now, LineWriter& err) {
  const auto iocs = extract::parse_ioc_lines(ioc_add_line(command));
  if (iocs.empty()) {
    err.line("No valid IOC found in input.");
    return;
  }
  // The item is checked only after parsing succeeds, so input with no valid IOC reports that and
  // returns without looking up the item, even a missing one.
  db::require_item_id(conn, command.item_id);
  const std::size_t inserted = extract::store_iocs(conn, command.item_id, iocs, format_rfc3339(now),
                                                   SkipReporter(err, "[!] "));
  err.line(fmt::format("Inserted {} IOC(s) for item_id={}", inserted, command.item_id));
}

void run_ioc_import(db::Connection& conn, const IocImport& command, UtcTime now, LineWriter& err) {
  const std::string text = read_utf8_file(command.file, kIocListFileLimit);
  const SkipReporter skips(err, "[!] ");
  // A leading byte-order mark is dropped before parsing, and the same skips reporter serves both
  // the parse and the store.
  const auto iocs = extract::parse_ioc_lines(text::without_byte_order_mark(text), skips);
  if (iocs.empty()) {
    err.line("No valid IOCs found in file " + command.file);
    return;
  }
  db::require_item_id(conn, command.item_id);
  const std::size_t inserted =
      extract::store_iocs(conn, command.item_id, iocs, format_rfc3339(now), skips);
  err.line(fmt::format("Inserted {} IOC(s) from {} for item_id={}", inserted, command.file,
                       command.item_id));
}

}  // namespace zelvo::cli
