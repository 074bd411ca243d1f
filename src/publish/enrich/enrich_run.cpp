#include "publish/enrich/enrich_run.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/core/runtime.hpp"
#include "common/db/typed_columns.hpp"
#include "publish/enrich/urlhaus_lookup.hpp"
#include "publish/enrich/vt_lookup.hpp"

namespace zelvo::publish {
namespace {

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
  run_bounded(providers.size(), providers.size(), [&](std::size_t index) {
    outcomes[index] = providers[index]->lookup(candidate.value, candidate.type);
  });
  return outcomes;
}

void report_failures(const std::vector<LookupOutcome>& outcomes, const EnrichCandidate& candidate,
                     const SkipReporter& failures) {
  for (std::size_t index = 0; index < outcomes.size(); ++index) {
    const auto* error = std::get_if<EnrichError>(&outcomes[index]);
    if (error == nullptr || error->kind == EnrichErrorKind::Skipped) continue;
    failures.report("lookup failed",
                    fmt::format("Enrich failed for ({} {}), src#{}: {}", candidate.type,
                                candidate.value, index, format_enrich_error(*error)));
  }
}

void store_row(db::Statement& upsert, const EnrichCandidate& candidate, const EnrichmentRow& row) {
  upsert.reset();
  upsert
      .bind_all(candidate.value, candidate.type, row.vt_score, row.vt_hits, row.first_seen,
                row.urlhaus_hit, row.urlhaus_tags)
      .run();
}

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
  if (!merged.first_seen || *merged.urlhaus_first_seen < *merged.first_seen) {
    merged.first_seen = merged.urlhaus_first_seen;
  }
}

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

void enrich_candidates(db::Connection& conn, const ProviderList& providers,
                       const EnrichPacing& pacing, const SkipReporter& failures) {
  const auto candidates = select_enrichment_candidates(conn);
  auto upsert = conn.prepare(kUpsertSql);
  for (const auto& candidate : candidates) {
    const auto outcomes = look_up(providers, candidate);
    report_failures(outcomes, candidate, failures);
    auto merged = merge_outcomes(outcomes);
    keep_earliest_first_seen(merged);
    if (const auto row = enrichment_row(merged)) store_row(upsert, candidate, *row);
    pacing.pause(pacing.pace);
  }
}

void enrich_iocs(db::Connection& conn, const EnrichEnvironment& environment,
                 const EnrichSettings& settings, const Pause& pause, LineWriter& out,
                 LineWriter& log, const SkipReporter& failures) {
  std::string vt_api_key = resolve_vt_api_key(environment);
  UrlhausSettings urlhaus = resolve_urlhaus_settings(environment, settings.urlhaus_api_base);
  if (!is_usable_key(vt_api_key) && !is_usable_key(urlhaus.auth_key)) {
    out.line("No VT or URLHaus API keys configured; skipping IOC enrichment.");
    return;
  }
  const auto providers = build_providers(std::move(vt_api_key), std::move(urlhaus), settings, log);
  enrich_candidates(conn, providers, EnrichPacing{pause, settings.pace}, failures);
}

}  // namespace zelvo::publish
