/*
 * Turns WeeklyFigures into the Markdown report and runs the whole job from a database path.
 * weekly_markdown writes the title line and then appends Overview, Highlights, Trends, Coverage
 * and Notables, in that order, to one string; each helper escapes database text through
 * markdown_inline_text. build_weekly_report checks the path, opens a connection (read without
 * trace when the file cannot be written), runs read_weekly_figures and renders the result. A
 * failure while reading becomes the outcome's error, while a failure to open is reported with the
 * path.
 */
#include "desktop/data/weekly_report.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>

#include "common/core/errors.hpp"
#include "common/platform/posix_file.hpp"
#include "common/text/text.hpp"
#include "desktop/data/markdown_text.hpp"
#include "desktop/jobs/database_access.hpp"

namespace zelvo::desktop {
namespace {

// A percentage with exactly one decimal: "0.0", "33.3", "100.0".
std::string one_decimal(double value) {
  // snprintf rounds to one decimal and stays within the 32 bytes: 33.333 gives "33.3" and 99.96
  // gives "100.0".
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Escapes the text, then appends the count: "ipv4" with 3 gives "ipv4 (3)".
std::string counted(std::string_view text, std::int64_t count) {
  return markdown_inline_text(text) + " (" + std::to_string(count) + ")";
}

void overview(const WeeklyFigures& figures, std::string& out) {
  out += "\n## Overview\n";
  out += "- Items ingested: " + std::to_string(figures.items_ingested) + "\n";
  out += "- IOCs added: " + std::to_string(figures.iocs_added);
  // The types join inline after the count, as in "- IOCs added: 4 (ipv4: 3, domain: 1)"; with no
  // types the line ends at the number.
  if (!figures.ioc_types.empty()) {
    out += " (";
    for (std::size_t i = 0; i < figures.ioc_types.size(); ++i) {
      if (i > 0) out += ", ";
      out += markdown_inline_text(figures.ioc_types[i].text) + ": " +
             std::to_string(figures.ioc_types[i].count);
    }
    out += ")";
  }
  out += "\n";
  if (!figures.top_sources.empty()) {
    out += "- Top sources:\n";
    for (const auto& source : figures.top_sources) {
      // The query maps NULL to "(unknown)"; this also renames empty or whitespace-only sources.
      const bool blank = text::trim(source.text).empty();
      out += "  - " + counted(blank ? "(unknown)" : source.text, source.count) + "\n";
    }
  }
}

void highlights(const WeeklyFigures& figures, std::string& out) {
  out += "\n## Highlights\n";
  // The Highlights heading is written even when all three lists are empty.
  if (!figures.top_techniques.empty()) {
    out += "- Top MITRE techniques:\n";
    for (const auto& technique : figures.top_techniques) {
      out += "  - " + markdown_inline_text(technique.id);
      // The en dash and the name appear only for a non-empty name: "id – name (4)" or "id (4)".
      if (!technique.name.empty()) out += " \u2013 " + markdown_inline_text(technique.name);
      out += " (" + std::to_string(technique.count) + ")\n";
    }
  }
  if (!figures.top_cves.empty())
    out += "\n- Top CVEs: " + join_counted_pairs(figures.top_cves) + "\n";
  if (!figures.top_malware.empty()) {
    out += "\n- Top malware: " + join_counted_pairs(figures.top_malware) + "\n";
  }
}

void trends(const WeeklyFigures& figures, std::string& out) {
  out += "\n## Trends\n";
  if (!figures.items_per_day.empty()) {
    // Each Trends line is followed by a blank line.
    out += "- Items/day: " + join_counted_pairs(figures.items_per_day) + "\n\n";
  }
  if (!figures.iocs_per_day.empty()) {
    out += "- IOCs/day: " + join_counted_pairs(figures.iocs_per_day) + "\n\n";
  }
}

void coverage(const WeeklyFigures& figures, std::string& out) {
  // Written unconditionally, so a failed optional coverage query shows as "0.0%".
  out += "\n## Coverage\n";
  out += "- Items with summaries: " + one_decimal(figures.summary_coverage) + "%\n";
  out += "- Items yielding IOCs: " + one_decimal(figures.ioc_coverage) + "%\n";
}

void notables(const WeeklyFigures& figures, std::string& out) {
  // Unlike the other sections, Notables is left out entirely when there are none.
  if (figures.notables.empty()) return;
  out += "\n## Notables\n";
  for (const auto& item : figures.notables) {
    const std::string title = markdown_inline_text(item.title);
    const auto link = markdown_link_destination(item.item_url);
    // A title becomes a link only when markdown_link_destination returns a destination; otherwise
    // it is plain escaped text.
    out += link ? "- [" + title + "](" + *link + ")" : "- " + title;
    out += " \u2014 " + markdown_inline_text(item.source) +
           " (conf: " + markdown_inline_text(item.confidence) + ") [id:" + std::to_string(item.id) +
           "]\n";
  }
}

}  // namespace

// An empty list gives ""; the callers check for emptiness first, so no empty line is written.
std::string join_counted_pairs(const std::vector<CountedPair>& pairs) {
  std::string joined;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += counted(pairs[i].text, pairs[i].count);
  }
  return joined;
}

std::string weekly_markdown(const WeeklyFigures& figures, UtcTime now) {
  // Dates only, in UTC: the heading runs from seven days before `now` to the day of `now`.
  const std::string start = format_utc(now - std::chrono::days(7), "%Y-%m-%d");
  const std::string end = format_utc(now, "%Y-%m-%d");
  std::string out = "# Weekly Report (UTC) \u2014 " + start + " \u2192 " + end + "\n";
  overview(figures, out);
  highlights(figures, out);
  trends(figures, out);
  coverage(figures, out);
  notables(figures, out);
  return out;
}

TextOutcome build_weekly_report(const std::filesystem::path& db_path, UtcTime now) {
  // Only a check that the file is there: the database is opened by the path
  // as given, so the open judges every link in it.
  std::error_code error;
  // The canonical path itself is discarded; only its error is used, so a missing file fails here
  // with the path named.
  static_cast<void>(std::filesystem::canonical(db_path, error));
  if (error) return JobError{"canonicalize(" + db_path.string() + "): " + error.message()};
  // The read's own failure is its answer; what escapes is the open's.
  TextOutcome outcome = JobError{};
  // Catches everything the read throws and keeps it as the outcome, so the outer catch sees only
  // failures to open.
  const auto read = [&](db::Connection& db) {
    try {
      outcome = weekly_markdown(read_weekly_figures(db, now), now);
    } catch (const std::exception& failure) {
      outcome = JobError{error_summary(failure)};
    }
  };
  try {
    // A database the user cannot write is read without leaving files beside it.
    if (platform::why_not_writable(db_path)) {
      read_without_trace(db_path, read);
    } else {
      auto db = db::Connection::open_existing(db_path);
      read(db);
    }
  } catch (const std::exception& failure) {
    return JobError{"open db '" + db_path.string() + "': " + failure.what()};
  }
  return outcome;
}

}  // namespace zelvo::desktop
