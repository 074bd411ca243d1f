// The twelve queries of the weekly report. Each binds the caller's `now` as
// ?1 in SQLite's datetime text, so the windows end where the report says.
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/core/errors.hpp"
#include "desktop/data/weekly_report.hpp"

namespace zelvo::desktop {
namespace {

// The start of the week: ?1 is `now` as SQLite's datetime text.
constexpr std::string_view kWeekStart = "datetime(?1, '-7 day')";
// The blanks trimmed from families and summaries.
constexpr std::string_view kBlanks = "' ' || char(9) || char(10) || char(13)";

// Joins the pieces in order into one string; the query texts below are built once, at static
// initialization, from these joins.
std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) text += piece;
  return text;
}

// The published window over items, their columns prefixed with `alias`.
std::string published(std::string_view alias = "") {
  // With alias "i." this gives "datetime(i.published_at) >= datetime(?1, '-7 day')"; with no alias
  // the column is unprefixed, for queries over items alone.
  return cat({"datetime(", alias, "published_at) >= ", kWeekStart});
}
// An IOC falls in the week by when it was first seen, not by when its item was published.
const std::string kIocWindow = cat({"datetime(first_seen_at) >= ", kWeekStart});
// The tag window: published_at (else first_seen_at) compared as text, no junk.
const std::string kTagWindow = cat({"COALESCE(i.published_at, i.first_seen_at) >= ", kWeekStart,
                                    " AND COALESCE(i.is_junk, 0) = 0"});

// Both counts are single-row aggregates, read by weekly_count.
const std::string kItemsIngested = cat({"SELECT COUNT(*) FROM items WHERE ", published()});
const std::string kIocsAdded = cat({"SELECT COUNT(*) FROM iocs WHERE ", kIocWindow});
// Equal counts fall back to alphabetical type order, so the listing keeps the same order from run
// to run.
const std::string kIocTypes = cat({"SELECT type, COUNT(*) AS n FROM iocs WHERE ", kIocWindow,
                                   " GROUP BY type ORDER BY n DESC, type ASC"});
// NULL sources group under "(unknown)"; empty or blank sources stay a group of their own and are
// renamed only when the report is written.
const std::string kTopSources =
    cat({"SELECT COALESCE(source, '(unknown)') AS name, COUNT(*) AS n FROM items WHERE ",
         published(), " GROUP BY name ORDER BY n DESC, name ASC LIMIT 5"});
// The day is the first ten characters of the stored published_at text, while the window itself is
// checked through datetime().
const std::string kItemsPerDay =
    cat({"SELECT substr(published_at, 1, 10) AS day, COUNT(*) FROM items WHERE ", published(),
         " GROUP BY day ORDER BY day ASC"});
const std::string kIocsPerDay =
    cat({"SELECT substr(first_seen_at, 1, 10) AS day, COUNT(*) FROM iocs WHERE ", kIocWindow,
         " GROUP BY day ORDER BY day ASC"});
// A missing name becomes "", so the same id with and without a name forms two groups; equal counts
// order by id, then by name.
const std::string kTopTechniques =
    cat({"SELECT t.technique_id, COALESCE(t.technique_name, '') AS name, COUNT(*) AS n "
         "FROM item_techniques t JOIN items i ON i.id = t.item_id WHERE ",
         published("i."),
         " GROUP BY t.technique_id, name ORDER BY n DESC, t.technique_id ASC, name ASC LIMIT 5"});
// UPPER merges lower-case and upper-case spellings of the same CVE into one group before counting.
const std::string kTopCves =
    cat({"SELECT UPPER(c.cve) AS cve_id, COUNT(*) AS n FROM item_cves c "
         "JOIN items i ON i.id = c.item_id WHERE ",
         kTagWindow, " GROUP BY cve_id ORDER BY n DESC, cve_id ASC LIMIT 5"});
// Families are trimmed of spaces, tabs, CR and LF both for grouping and for the blank test, so "
// x\n" and "x" count together and all-blank families are dropped.
const std::string kTopMalware =
    cat({"SELECT TRIM(m.family, ", kBlanks, ") AS name, COUNT(*) AS n FROM item_malware m ",
         "JOIN items i ON i.id = m.item_id WHERE ", kTagWindow, " AND TRIM(m.family, ", kBlanks,
         ") <> '' GROUP BY name ORDER BY n DESC, name ASC LIMIT 5"});
// NULL (no item in the window) reads as 0.
const std::string kSummaryCoverage =
    cat({"SELECT 100.0 * SUM(CASE WHEN TRIM(COALESCE(summary, ''), ", kBlanks,
         ") <> '' THEN 1 ELSE 0 END) / COUNT(*) FROM items WHERE ", published()});
// The share of the window's items that have at least one IOC row. ?1 appears twice but is one
// numbered parameter, so the single bind fills both. An empty window divides by zero, which SQLite
// yields as NULL.
const std::string kIocCoverage =
    cat({"SELECT 100.0 * (SELECT COUNT(*) FROM items i WHERE ", published("i."),
         " AND EXISTS (SELECT 1 FROM iocs o WHERE o.item_id = i.id)) / "
         "(SELECT COUNT(*) FROM items WHERE ",
         published(), ")"});
// The CASE ranks High, Medium, Low, then anything else including NULL; ties go to the newest
// published_at, then the lowest id. The five columns fill NotableItem in order.
const std::string kNotables =
    cat({"SELECT id, COALESCE(title, ''), COALESCE(item_url, ''), COALESCE(source, ''), "
         "COALESCE(confidence, '') FROM items WHERE ",
         published(),
         " ORDER BY CASE confidence WHEN 'High' THEN 3 WHEN 'Medium' THEN 2 WHEN 'Low' THEN 1 "
         "ELSE 0 END DESC, published_at DESC, id ASC LIMIT 3"});

// One query over the week ending at `now_text`; `read_row` takes each row.
template <class ReadRow>
void each_row(db::Connection& db, const std::string& sql, const std::string& now_text,
              ReadRow&& read_row) {
  // Each call prepares the text afresh; every query uses only ?1, so one bind covers it.
  auto rows = db.prepare(sql);
  rows.bind(1, now_text);
  while (rows.step()) read_row(rows);
}

// Each row overwrites `count`. The aggregates give exactly one row, and 0 stays if none comes. A
// failure passes through with_context under the name "count".
std::int64_t weekly_count(db::Connection& db, const std::string& sql, const std::string& now_text) {
  std::int64_t count = 0;
  with_context("count", [&] {
    each_row(db, sql, now_text, [&](db::Statement& row) { count = row.column_int64(0); });
  });
  return count;
}

// Column 0 is the label (type, source, day, CVE or family) and column 1 its count; rows keep the
// query's ORDER BY.
std::vector<CountedPair> weekly_pairs(db::Connection& db, const std::string& sql,
                                      const std::string& now_text) {
  std::vector<CountedPair> pairs;
  each_row(db, sql, now_text, [&](db::Statement& row) {
    pairs.push_back({row.column_text(0), row.column_int64(1)});
  });
  return pairs;
}

std::vector<TechniqueCount> weekly_top_techniques(db::Connection& db, const std::string& now_text) {
  std::vector<TechniqueCount> techniques;
  each_row(db, kTopTechniques, now_text, [&](db::Statement& row) {
    techniques.push_back({row.column_text(0), row.column_text(1), row.column_int64(2)});
  });
  return techniques;
}

// A percentage; 0 when no item is in the window.
double weekly_percentage(db::Connection& db, const std::string& sql, const std::string& now_text) {
  // The 100.0 factor in the queries makes SQLite divide in floating point: 1 item of 3 gives
  // 33.33..., where integer division would give 0.
  double percent = 0.0;
  each_row(db, sql, now_text, [&](db::Statement& row) {
    if (!row.is_null(0)) percent = row.column_double(0);
  });
  return percent;
}

std::vector<NotableItem> weekly_notable_items(db::Connection& db, const std::string& now_text) {
  std::vector<NotableItem> notables;
  each_row(db, kNotables, now_text, [&](db::Statement& row) {
    notables.push_back({row.column_int64(0), row.column_text(1), row.column_text(2),
                        row.column_text(3), row.column_text(4)});
  });
  return notables;
}

// An optional query: its failure leaves `target` as it was.
template <class Query, class Value>
void optional_query(Value& target, Query&& query) {
  // Only std::exception is caught. Because the figures start default-built, a failed optional
  // query leaves an empty list or 0.0.
  try {
    target = query();
  } catch (const std::exception&) {
    // The report goes on without this line.
  }
}

}  // namespace

WeeklyFigures read_weekly_figures(db::Connection& db, UtcTime now) {
  // Formatted once, so all twelve queries end their windows at the same instant.
  const std::string now_text = format_sqlite_datetime(now);
  WeeklyFigures figures;
  // The six required queries run first; a throw from any of them leaves read_weekly_figures before
  // any optional query runs.
  figures.items_ingested = weekly_count(db, kItemsIngested, now_text);
  figures.iocs_added = weekly_count(db, kIocsAdded, now_text);
  figures.ioc_types = weekly_pairs(db, kIocTypes, now_text);
  figures.top_sources = weekly_pairs(db, kTopSources, now_text);
  figures.items_per_day = weekly_pairs(db, kItemsPerDay, now_text);
  figures.iocs_per_day = weekly_pairs(db, kIocsPerDay, now_text);
  // From here on each query goes through optional_query, so a failing technique, CVE, malware,
  // coverage or notables query still leaves a report.
  optional_query(figures.top_techniques, [&] { return weekly_top_techniques(db, now_text); });
  optional_query(figures.top_cves, [&] { return weekly_pairs(db, kTopCves, now_text); });
  optional_query(figures.top_malware, [&] { return weekly_pairs(db, kTopMalware, now_text); });
  optional_query(figures.summary_coverage,
                 [&] { return weekly_percentage(db, kSummaryCoverage, now_text); });
  optional_query(figures.ioc_coverage,
                 [&] { return weekly_percentage(db, kIocCoverage, now_text); });
  optional_query(figures.notables, [&] { return weekly_notable_items(db, now_text); });
  return figures;
}

}  // namespace zelvo::desktop
