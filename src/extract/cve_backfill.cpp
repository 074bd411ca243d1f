/*
 * Reads the text of every non-junk item, optionally within a time window, into memory, then
 * inserts in one transaction each CVE id and malware family name that three kinds of pattern find.
 * select_rows finishes its query before any insert starts, and the patterns are compiled once on
 * first use and shared by every later call. Each insert counts only when it adds a row, so the
 * total is the number of new tags.
 */
#include "extract/cve_backfill.hpp"

#include <fmt/format.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/db/typed_columns.hpp"
#include "common/regex/regex.hpp"
#include "extract/family_patterns.hpp"

namespace zelvo::extract {
namespace {

struct BackfillRow {
  std::int64_t id = 0;
  std::string text;
};

// IFNULL makes a NULL is_junk count as not junk.
constexpr std::string_view kSelectAll =
    "SELECT id, IFNULL(title,''), IFNULL(summary,''), IFNULL(content,'')\n"
    "FROM items\n"
    "WHERE IFNULL(is_junk,0)=0";

// One cutoff serves both branches: published_at when set, first_seen_at only when it is NULL, each
// compared as text.
constexpr std::string_view kWindow =
    "\nAND (\n"
    "(published_at IS NOT NULL AND published_at >= ?1) OR\n"
    "(published_at IS NULL     AND first_seen_at >= ?1)\n"
    ")";

// The cutoff as "YYYY-MM-DD HH:MM:SS", counted in whole seconds so that
// windows of centuries stay exact; a cutoff outside four-digit years is an
// error (no stored time text lies there).
std::string cutoff_text(std::int64_t days, UtcTime now) {
  using namespace std::chrono;
  constexpr std::int64_t kMaxDays = 4'000'000;  // beyond years 0 to 9999 either way
  const auto out_of_range = [days] {
    return std::runtime_error(fmt::format("day count {} is out of range", days));
  };
  // Checking before the multiply keeps days * 86,400 far from overflow: 4,000,000 days is about
  // 3.5e11 seconds.
  if (days > kMaxDays || days < -kMaxDays) throw out_of_range();
  // days = 1 subtracts 86,400 seconds, keeping the time of day; sub-second parts are dropped.
  const sys_seconds cutoff = floor<seconds>(now) - seconds(days * 86'400);
  const sys_days day = floor<std::chrono::days>(cutoff);
  const year_month_day date(day);
  // A negative day count moves the cutoff into the future and is held to the same range.
  if (date.year() < year(0) || date.year() > year(9999)) throw out_of_range();
  // The seconds past midnight, e.g. 3,661, become 01:01:01.
  const hh_mm_ss clock(cutoff - day);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

BackfillRow read_backfill_row(const db::Statement& row) {
  // The line feeds keep the end of one field and the start of the next from joining into one word
  // at a \b boundary.
  BackfillRow result{.id = db::integer_column(row, 0), .text = db::text_column(row, 1)};
  result.text += '\n';
  result.text += db::text_column(row, 2);
  result.text += '\n';
  result.text += db::text_column(row, 3);
  return result;
}

std::vector<BackfillRow> select_rows(db::Connection& conn, std::optional<std::int64_t> days,
                                     UtcTime now) {
  std::optional<std::string> cutoff;
  // Computed before prepare, so a bad day count throws before anything is read.
  if (days) cutoff = cutoff_text(*days, now);
  std::string sql(kSelectAll);
  if (cutoff) sql += kWindow;
  db::Statement rows = conn.prepare(sql);
  if (cutoff) rows.bind_all(*cutoff);
  std::vector<BackfillRow> selected;
  while (rows.step()) selected.push_back(read_backfill_row(rows));
  return selected;
}

struct BackfillPatterns {
  Regex cve{R"(\bCVE-\d{4}-\d{4,7}\b)"};
  Regex suffix{
      R"(\b([A-Za-z][A-Za-z0-9._-]{2,})(Loader|Stealer|RAT|Botnet|Wiper|Backdoor|Banker)\b)"};
  std::vector<FamilyPattern> families = compile_family_patterns(BACKFILL_FAMILY_NAMES);
};

const BackfillPatterns& backfill_patterns() {
  // A function-local static is built once on first call, with initialization that C++ makes safe
  // across threads.
  static const BackfillPatterns patterns;
  return patterns;
}

std::uint64_t insert_row_tags(const BackfillRow& row, db::Statement& insert_cve,
                              db::Statement& insert_family) {
  const BackfillPatterns& patterns = backfill_patterns();
  std::uint64_t added = 0;
  // Resetting first lets one prepared statement serve every value; a duplicate ignored by the
  // insert reports no change and adds nothing to the count.
  const auto run = [&](db::Statement& insert, std::string_view value) {
    insert.reset();
    added += insert.bind_all(row.id, value).run() > 0 ? 1 : 0;
  };
  // A value found twice in one item is inserted twice, but the second insert is ignored and not
  // counted.
  patterns.cve.for_each_match(row.text, [&](const Match& match) { run(insert_cve, match.text()); });
  for (const FamilyPattern& family : patterns.families) {
    if (family.pattern.is_match(row.text)) run(insert_family, family.name);
  }
  patterns.suffix.for_each_match(row.text,
                                 [&](const Match& match) { run(insert_family, match.text()); });
  return added;
}

}  // namespace

std::uint64_t backfill_cve_malware_tags(db::Connection& conn, std::optional<std::int64_t> days,
                                        UtcTime now) {
  const std::vector<BackfillRow> rows = select_rows(conn, days, now);
  // No transaction is opened when nothing was selected.
  if (rows.empty()) return 0;
  // An error before commit discards every insert of this call together.
  db::Transaction transaction(conn);
  db::Statement insert_cve =
      conn.prepare("INSERT OR IGNORE INTO item_cves(item_id, cve) VALUES (?1, UPPER(?2))");
  db::Statement insert_family =
      conn.prepare("INSERT OR IGNORE INTO item_malware(item_id, family) VALUES (?1, ?2)");
  std::uint64_t added = 0;
  for (const BackfillRow& row : rows) added += insert_row_tags(row, insert_cve, insert_family);
  transaction.commit();
  return added;
}

}  // namespace zelvo::extract
