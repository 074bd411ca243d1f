#pragma once
// The weekly report: a Markdown summary of the last seven days, read from the
// shared database on a connection of its own (nothing is written).
//
// Windows, each ending at `now` (the caller's clock, UTC):
//   published  datetime(published_at) not before now - 7 days
//   IOC        datetime(iocs.first_seen_at) not before now - 7 days
//   tag        published_at (else first_seen_at) as plain text not before the
//              text of now - 7 days, junk items left out
//
// Layout (each section line only when its query gave rows):
//   # Weekly Report (UTC) — {start} → {end}
//   ## Overview      items ingested, IOCs added (by type), top sources
//   ## Highlights    top MITRE techniques, top CVEs, top malware
//   ## Trends        items/day, IOCs/day
//   ## Coverage      items with summaries, items yielding IOCs (one decimal)
//   ## Notables      the three most confident items of the week
// Texts from the database are written escaped (markdown_text), and only
// http(s) addresses become links.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/db/database.hpp"
#include "common/time/time_text.hpp"
#include "desktop/jobs/job_channel.hpp"

namespace zelvo::desktop {

struct CountedPair {
  std::string text;
  std::int64_t count = 0;
};

struct TechniqueCount {
  std::string id;
  std::string name;  // "" when absent
  std::int64_t count = 0;
};

struct NotableItem {
  std::int64_t id = 0;
  std::string title;  // each "" when absent
  std::string item_url;
  std::string source;
  std::string confidence;
};

// What the twelve queries found.
struct WeeklyFigures {
  std::int64_t items_ingested = 0;
  std::int64_t iocs_added = 0;
  std::vector<CountedPair> ioc_types;
  std::vector<CountedPair> top_sources;
  std::vector<CountedPair> items_per_day;
  std::vector<CountedPair> iocs_per_day;
  std::vector<TechniqueCount> top_techniques;
  std::vector<CountedPair> top_cves;
  std::vector<CountedPair> top_malware;
  double summary_coverage = 0.0;  // percent
  double ioc_coverage = 0.0;      // percent
  std::vector<NotableItem> notables;
};

// Runs the queries. The counts and the lists of the Overview and Trends are
// needed: their failure throws ("count: {db error}" for the two counts, the
// database's text for the lists). The others are optional: a failure leaves
// the list empty or the percentage 0.
WeeklyFigures read_weekly_figures(db::Connection& db, UtcTime now);

// "CVE-2025-1 (2), CVE-2025-2 (1)".
std::string join_counted_pairs(const std::vector<CountedPair>& pairs);

// The Markdown text of `figures` for the week ending at `now`.
std::string weekly_markdown(const WeeklyFigures& figures, UtcTime now);

// Opens the database at `db_path` (it must exist) and builds the report; the
// error texts are "canonicalize({path}): {reason}", "open db '{path}':
// {reason}" and those of read_weekly_figures.
TextOutcome build_weekly_report(const std::filesystem::path& db_path, UtcTime now);

}  // namespace zelvo::desktop
