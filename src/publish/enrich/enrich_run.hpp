#pragma once
// The enrich-iocs run: up to 70 indicators without enrichment are looked up
// at every source (VirusTotal, then URLhaus), the answers merged into one
// record per indicator and upserted into ioc_enrichment, with a pause after
// each indicator.
//
// Output: the skip line of a run without keys on `out`; the sources' own
// lines on the log; one failure line per failed lookup through the skip
// reporter:
//   "Enrich failed for (<type> <value>), src#<index> (<source>): <error text>".
// Progress on the log after every indicator and every few seconds of a pause:
//   "[enrich] looked up <n> of <m> IOCs; stored <s>, failed lookups <f>"
//   (during a pause followed by "; waiting <seconds> s"),
// and a closing summary on `out`, which the desktop console reads:
//   "[enrich] done: looked up <n> of <m> IOCs; stored <s>, failed lookups <f>".
// A run that looked up indicators and stored none is an error (exit 1).

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/core/line_writer.hpp"
#include "common/core/pause.hpp"
#include "common/core/skip_reporter.hpp"
#include "common/db/database.hpp"
#include "publish/enrich/enrich_keys.hpp"
#include "publish/enrich/enrich_settings.hpp"
#include "publish/enrich/enrich_types.hpp"

namespace zelvo::publish {

// One indicator to enrich, as stored in iocs.
struct EnrichCandidate {
  std::string value;
  std::string type;
  bool operator==(const EnrichCandidate&) const = default;
};

// The distinct (value, type) pairs of indicators of non-junk items, of type
// sha256, sha1, md5, url or ip, without an ioc_enrichment row, newest
// indicator rows first, at most 70. Throws the database error.
std::vector<EnrichCandidate> select_enrichment_candidates(db::Connection& conn);

// Merges the outcomes of one indicator, given in provider order (index 0 the
// VirusTotal source, later ones URLhaus-like): the score and hits and the
// first-seen time come from index 0; the URLhaus first-seen time from the
// first later source that has one (its first_seen when it has no
// urlhaus_first_seen); status, count, tags and reference from the first
// source that has them. Errors contribute nothing.
EnrichResult merge_outcomes(const std::vector<LookupOutcome>& outcomes);

// Sets first_seen to urlhaus_first_seen when first_seen is empty or sorts
// after it byte by byte (a prefix sorts first; equal texts keep first_seen).
void keep_earliest_first_seen(EnrichResult& merged);

// The stored form of one merged record (an empty field is NULL).
struct EnrichmentRow {
  std::optional<std::int32_t> vt_score{};
  std::optional<std::int32_t> vt_hits{};
  std::optional<std::string> first_seen{};
  std::optional<std::int64_t> urlhaus_hit{};  // 1 when URLhaus reported anything
  std::optional<std::string> urlhaus_tags{};  // tags joined with ","; "" for an empty list
  bool operator==(const EnrichmentRow&) const = default;
};

// The row for a merged record (keep_earliest_first_seen already applied), or
// nothing when every column would be NULL.
std::optional<EnrichmentRow> enrichment_row(const EnrichResult& merged);

using ProviderList = std::vector<std::shared_ptr<const EnrichProvider>>;

// What a run did so far.
struct EnrichTally {
  std::size_t candidates = 0;      // indicators selected
  std::size_t looked_up = 0;       // indicators whose lookups have ended
  std::size_t stored = 0;          // rows written
  std::size_t failed_lookups = 0;  // lookups that failed (a skip is no failure)
  bool operator==(const EnrichTally&) const = default;
};

// "looked up <n> of <m> IOCs; stored <s>, failed lookups <f>".
std::string tally_text(const EnrichTally& tally);

// The start of the closing summary line; the counts of tally_text follow.
inline constexpr std::string_view kEnrichSummaryMark = "[enrich] done: ";

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

struct EnrichPacing {
  Pause pause = pause_for_real;
  std::chrono::milliseconds pace = ENRICH_PACE;
  // Progress lines during a pause come at most this far apart, timed by
  // `clock`.
  std::chrono::milliseconds progress_every = std::chrono::seconds(5);
  SteadyClock clock = std::chrono::steady_clock::now;
};

// Selects the candidates, then for each: runs every provider's lookup at the
// same time and waits for all, reports each failure but Skipped, merges,
// upserts the row when there is one (a NULL never replaces a stored value;
// enriched_at is refreshed), writes its progress line to `progress`, and
// pauses, with a progress line whenever `progress_every` has passed since the
// last one. A database error ends the run with that error; rows already
// written stay.
EnrichTally enrich_candidates(db::Connection& conn, const ProviderList& providers,
                              const EnrichPacing& pacing, const SkipReporter& failures,
                              LineWriter& progress);

// The whole command. The run goes ahead only when a VirusTotal or URLhaus
// key, from the environment or else from the key store, is not blank;
// otherwise it writes "No VT or URLHaus API keys configured; skipping IOC
// enrichment." to `out` and touches nothing. Otherwise it ends with the
// summary line on `out`, and throws when it looked up indicators and stored
// nothing.
void enrich_iocs(db::Connection& conn, const EnrichEnvironment& environment,
                 const EnrichSettings& settings, const Pause& pause, LineWriter& out,
                 LineWriter& log, const SkipReporter& failures);

}  // namespace zelvo::publish
