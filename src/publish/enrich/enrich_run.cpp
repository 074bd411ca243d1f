/*
 * Looks up recent indicators with each provider and stores what they found. enrich_iocs resolves
 * the keys and, if either is usable, builds the providers: VirusTotal at index 0 and URLhaus at
 * index 1. enrich_candidates selects up to 70 indicators with no enrichment row yet. For each one
 * it runs every provider's lookup through run_bounded, reports and counts the failures, merges the
 * results by provider index and upserts a row when something was found. ProgressPause then paces
 * it before the next indicator. merge_one relies on the VirusTotal provider being at index 0.
 */
#include "publish/enrich/enrich_run.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <stdexcept>

#include "common/core/runtime.hpp"
#include "common/db/typed_columns.hpp"
#include "publish/enrich/urlhaus_lookup.hpp"
#include "publish/enrich/vt_lookup.hpp"

namespace zelvo::publish {
namespace {

// Selects indicators of non-junk items of five types that have no ioc_enrichment row, newest iocs
// first. An indicator for which nothing is found gets no row, so later runs select it again.
constexpr std::string_view kCandidatesSql =
    "SELECT DISTINCT i.value, i.type\n"
    "FROM iocs i\n"
    "JOIN items it ON it.id = i.item_id\n"
    "LEFT JOIN ioc_enrichment e\n"
    "ON e.ioc = i.value AND e.ioc_type = i.type\n"
    "WHERE it.is_junk = 0\n"
    "AND e.ioc IS NULL\n"
    "AND i.type IN ('sha256', 'sha1', 'md5', 'url', 'ip')\n"
    "ORDER BY i.id DESC\n"
    "LIMIT 70";

// COALESCE keeps the stored value wherever the new one is NULL, so a run in which one provider
// finds nothing does not erase an earlier finding.
constexpr std::string_view kUpsertSql =
    "INSERT INTO ioc_enrichment (ioc, ioc_type, vt_score, vt_hits, first_seen, urlhaus_hit, "
    "urlhaus_tags, enriched_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, CURRENT_TIMESTAMP)\n"
    "ON CONFLICT(ioc, ioc_type) DO UPDATE SET\n"
    "vt_score    = COALESCE(excluded.vt_score,    ioc_enrichment.vt_score),\n"
    "vt_hits     = COALESCE(excluded.vt_hits,     ioc_enrichment.vt_hits),\n"
    "first_seen  = COALESCE(excluded.first_seen,  ioc_enrichment.first_seen),\n"
    "urlhaus_hit  = COALESCE(excluded.urlhaus_hit,  ioc_enrichment.urlhaus_hit),\n"
    "urlhaus_tags = COALESCE(excluded.urlhaus_tags, ioc_enrichment.urlhaus_tags),\n"
    "enriched_at = CURRENT_TIMESTAMP";

template <class T>
void take_if_empty(std::optional<T>& merged, const std::optional<T>& offered) {
  if (!merged && offered) merged = offered;
}

// The result at index 0 sets vt_score and vt_hits outright, including to empty. Any other index
// fills urlhaus_first_seen from its own urlhaus_first_seen, or else its first_seen. For the shared
// fields, the first non-empty value in provider order wins.
void merge_one(EnrichResult& merged, const EnrichResult& result, std::size_t index) {
  if (index == 0) {
    merged.vt_score = result.vt_score;
    merged.vt_hits = result.vt_hits;
    take_if_empty(merged.first_seen, result.first_seen);
  } else if (!merged.urlhaus_first_seen) {
    merged.urlhaus_first_seen =
        result.urlhaus_first_seen ? result.urlhaus_first_seen : result.first_seen;
  }
  take_if_empty(merged.urlhaus_status, result.urlhaus_status);
  take_if_empty(merged.url_count, result.url_count);
  take_if_empty(merged.tags, result.tags);
  take_if_empty(merged.urlhaus_reference, result.urlhaus_reference);
}

// Every provider's lookup of one indicator, started together, in provider
// order.
std::vector<LookupOutcome> look_up(const ProviderList& providers,
                                   const EnrichCandidate& candidate) {
  std::vector<LookupOutcome> outcomes(providers.size());
  // Each task writes only its own slot of outcomes, so the tasks never share an element.
  run_bounded(providers.size(), providers.size(), [&](std::size_t index) {
    outcomes[index] = providers[index]->lookup(candidate.value, candidate.type);
  });
  return outcomes;
}

void report_failures(const ProviderList& providers, const std::vector<LookupOutcome>& outcomes,
                     const EnrichCandidate& candidate, const SkipReporter& failures) {
  for (std::size_t index = 0; index < outcomes.size(); ++index) {
    const auto* error = std::get_if<EnrichError>(&outcomes[index]);
    // A Skipped error is neither reported nor counted here or in count_failures.
    if (error == nullptr || error->kind == EnrichErrorKind::Skipped) continue;
    failures.report(
        "lookup failed",
        fmt::format("Enrich failed for ({} {}), src#{} ({}): {}", candidate.type, candidate.value,
                    index, providers[index]->name(), format_enrich_error(*error)));
  }
}

std::size_t count_failures(const std::vector<LookupOutcome>& outcomes) {
  return static_cast<std::size_t>(
      std::count_if(outcomes.begin(), outcomes.end(), [](const auto& o) {
        const auto* error = std::get_if<EnrichError>(&o);
        return error != nullptr && error->kind != EnrichErrorKind::Skipped;
      }));
}

void store_row(db::Statement& upsert, const EnrichCandidate& candidate, const EnrichmentRow& row) {
  // The statement is reused for every candidate, so it is reset before new values are bound.
  upsert.reset();
  upsert
      .bind_all(candidate.value, candidate.type, row.vt_score, row.vt_hits, row.first_seen,
                row.urlhaus_hit, row.urlhaus_tags)
      .run();
}

// The pause after an indicator, cut into slices so that a progress line
// comes at least every `progress_every` while it lasts.
class ProgressPause {
 public:
  // last_line_ starts at construction, so the first slice waits at most progress_every.
  ProgressPause(const EnrichPacing& pacing, LineWriter& progress)
      : pacing_(pacing), progress_(progress), last_line_(pacing.clock()) {}

  void report(const EnrichTally& tally) {
    progress_.line("[enrich] " + tally_text(tally));
    last_line_ = pacing_.clock();
  }

  // Example with pace 10 s, progress_every 4 s and a line just written: a 4 s slice, then "waiting
  // 6 s"; another 4 s slice, then "waiting 2 s"; a final 2 s slice with no line. The 1 ms floor
  // keeps each slice positive when a line is overdue.
  void pause(const EnrichTally& tally) {
    auto left = pacing_.pace;
    while (left > std::chrono::milliseconds::zero()) {
      const auto slice = std::min(
          left, std::max(pacing_.progress_every - since_last_line(), std::chrono::milliseconds(1)));
      pacing_.pause(slice);
      left -= slice;
      if (left > std::chrono::milliseconds::zero() && since_last_line() >= pacing_.progress_every) {
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
        progress_.line(fmt::format("[enrich] {}; waiting {} s", tally_text(tally), seconds));
        last_line_ = pacing_.clock();
      }
    }
  }

 private:
  std::chrono::milliseconds since_last_line() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(pacing_.clock() - last_line_);
  }

  const EnrichPacing& pacing_;
  LineWriter& progress_;
  std::chrono::steady_clock::time_point last_line_;
};

// The order matters: merge_outcomes treats index 0 as the VirusTotal result.
ProviderList build_providers(std::string vt_api_key, UrlhausSettings urlhaus,
                             const EnrichSettings& settings, LineWriter& log) {
  ProviderList providers;
  providers.push_back(
      std::make_shared<const VtProvider>(std::move(vt_api_key), settings.vt_api_base, log));
  providers.push_back(build_urlhaus_provider(std::move(urlhaus), log));
  return providers;
}

}  // namespace

std::vector<EnrichCandidate> select_enrichment_candidates(db::Connection& conn) {
  auto query = conn.prepare(kCandidatesSql);
  std::vector<EnrichCandidate> candidates;
  while (query.step()) {
    candidates.push_back({db::text_column(query, 0), db::text_column(query, 1)});
  }
  return candidates;
}

// Failed outcomes are skipped, but every result keeps its provider index for merge_one.
EnrichResult merge_outcomes(const std::vector<LookupOutcome>& outcomes) {
  EnrichResult merged;
  for (std::size_t index = 0; index < outcomes.size(); ++index) {
    if (const auto* result = std::get_if<EnrichResult>(&outcomes[index])) {
      merge_one(merged, *result, index);
    }
  }
  return merged;
}

void keep_earliest_first_seen(EnrichResult& merged) {
  if (!merged.urlhaus_first_seen) return;
  // The two dates are compared as text.
  if (!merged.first_seen || *merged.urlhaus_first_seen < *merged.first_seen) {
    merged.first_seen = merged.urlhaus_first_seen;
  }
}

// urlhaus_hit becomes 1 when any URLhaus field was found. Tags are joined with commas, so
// ["a","b"] becomes "a,b". A row equal to the default means nothing was found, and no row is
// stored.
std::optional<EnrichmentRow> enrichment_row(const EnrichResult& merged) {
  EnrichmentRow row;
  row.vt_score = merged.vt_score;
  row.vt_hits = merged.vt_hits;
  row.first_seen = merged.first_seen;
  if (merged.urlhaus_first_seen || merged.urlhaus_status || merged.url_count ||
      merged.urlhaus_reference) {
    row.urlhaus_hit = 1;
  }
  if (merged.tags) row.urlhaus_tags = fmt::format("{}", fmt::join(*merged.tags, ","));
  if (row == EnrichmentRow{}) return std::nullopt;
  return row;
}

std::string tally_text(const EnrichTally& tally) {
  return fmt::format("looked up {} of {} IOCs; stored {}, failed lookups {}", tally.looked_up,
                     tally.candidates, tally.stored, tally.failed_lookups);
}

EnrichTally enrich_candidates(db::Connection& conn, const ProviderList& providers,
                              const EnrichPacing& pacing, const SkipReporter& failures,
                              LineWriter& progress) {
  const auto candidates = select_enrichment_candidates(conn);
  auto upsert = conn.prepare(kUpsertSql);
  EnrichTally tally{.candidates = candidates.size()};
  ProgressPause progress_pause(pacing, progress);
  for (const auto& candidate : candidates) {
    const auto outcomes = look_up(providers, candidate);
    report_failures(providers, outcomes, candidate, failures);
    tally.failed_lookups += count_failures(outcomes);
    auto merged = merge_outcomes(outcomes);
    keep_earliest_first_seen(merged);
    if (const auto row = enrichment_row(merged)) {
      store_row(upsert, candidate, *row);
      ++tally.stored;
    }
    ++tally.looked_up;
    // A progress line follows every indicator, and the pause runs after the last one too.
    progress_pause.report(tally);
    progress_pause.pause(tally);
  }
  return tally;
}

void enrich_iocs(db::Connection& conn, const EnrichEnvironment& environment,
                 const EnrichSettings& settings, const Pause& pause, LineWriter& out,
                 LineWriter& log, const SkipReporter& failures) {
  std::string vt_api_key = resolve_vt_api_key(environment);
  UrlhausSettings urlhaus = resolve_urlhaus_settings(environment, settings.urlhaus_api_base);
  // Stops when neither key is usable. A stored URLhaus key may be blank, and then it counts as
  // unusable here.
  if (!is_usable_key(vt_api_key) && !is_usable_key(urlhaus.auth_key)) {
    out.line("No VT or URLHaus API keys configured; skipping IOC enrichment.");
    return;
  }
  const auto providers = build_providers(std::move(vt_api_key), std::move(urlhaus), settings, log);
  const EnrichTally tally = enrich_candidates(
      conn, providers, EnrichPacing{.pause = pause, .pace = settings.pace}, failures, log);
  out.line(std::string(kEnrichSummaryMark) + tally_text(tally));
  // Throws only when lookups ran and none stored anything. An empty candidate list returns
  // normally.
  if (tally.looked_up > 0 && tally.stored == 0) {
    throw std::runtime_error("IOC enrichment stored nothing: " + tally_text(tally));
  }
}

}  // namespace zelvo::publish
