// The CVE and malware-family backfill and the ATT&CK technique mapping over
// 10,000 stored items of about 1.5 KB each (fifteen sentences naming CVEs,
// families and techniques), technique mapping with the shipped attack map.
// Reported as items per second; each run checks what it stored. Also the
// CVE and family tagging of one 17 MiB report text. The smoke run uses 20
// items and a text of 64 KiB.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "common/db/database.hpp"
#include "common/time/time_text.hpp"
#include "extract/cve_backfill.hpp"
#include "extract/cve_family_tagging.hpp"
#include "extract/technique_mapping.hpp"
#include "large_article_page.hpp"
#include "support/db_queries.hpp"
#include "support/smoke_run.hpp"
#include "support/template_database.hpp"

namespace zelvo::extract {
namespace {

const int kItems = bench::sized(10000, 20);

std::string item_text(int index) {
  std::string text;
  for (int i = 0; i < 5; ++i) {
    text += "The campaign reached new victims across several regions during the week " +
            std::to_string(i) + ". ";
  }
  text += "Operators sent spear-phishing attachments to staff at company " + std::to_string(index) +
          ". ";
  text += "The lure dropped a PowerShell loader that fetched the next stage. ";
  text += "It set a registry run key for persistence and dumped LSASS memory. ";
  text += "LockBit and Cobalt Strike beacons followed, as did a new ShadowLoader build. ";
  text += "The actor exploited CVE-2024-" + std::to_string(10000 + index % 500) + " for access. ";
  for (int i = 0; i < 5; ++i) {
    text += "Researchers shared indicators and advice for defenders in report " +
            std::to_string(i) + ". ";
  }
  return text;
}

db::Connection fresh_copy() {
  static const testing::DatabaseTemplate kTemplate([](db::Connection& conn) {
    db::Transaction transaction(conn);
    db::Statement insert = conn.prepare(
        "INSERT INTO items(source, source_url, item_url, title, content, published_at) "
        "VALUES ('bench', 'https://feed.test/', ?1, ?2, ?3, '2025-01-01T00:00:00+00:00')");
    for (int i = 0; i < kItems; ++i) {
      insert.reset();
      insert
          .bind_all("https://bench.test/" + std::to_string(i), "Report " + std::to_string(i),
                    item_text(i))
          .run();
    }
    transaction.commit();
  });
  return db::Connection::open(kTemplate.fresh_copy());
}

void BM_BackfillTags(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    db::Connection conn = fresh_copy();
    state.ResumeTiming();
    const std::uint64_t added = backfill_cve_malware_tags(conn, std::nullopt, utc_now());
    // One CVE, LockBit, Cobalt Strike and ShadowLoader per item.
    if (added != 4U * kItems) throw std::runtime_error("backfill stored " + std::to_string(added));
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_BackfillTags)->Unit(benchmark::kMillisecond)->Iterations(bench::sized(3, 1));

// Maps every item with `map_one(conn, id)` and checks the rows stored.
template <class MapOne>
void map_all_items(benchmark::State& state, MapOne map_one) {
  for (auto _ : state) {
    state.PauseTiming();
    db::Connection conn = fresh_copy();
    state.ResumeTiming();
    std::uint64_t added = 0;
    for (int id = 1; id <= kItems; ++id) added += map_one(conn, id);
    state.PauseTiming();
    const auto items =
        zelvo::testing::query_int(conn, "SELECT count(DISTINCT item_id) FROM item_techniques");
    if (items != kItems || added < 3U * kItems) {
      throw std::runtime_error("technique mapping stored " + std::to_string(added));
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

// As update-techniques runs: the attack map read for every item.
void BM_UpdateTechniques(benchmark::State& state) {
  map_all_items(state, [](db::Connection& conn, int id) {
    return map_item_techniques(conn, id, {.head = 5, .tail = 5}, ZELVO_ATTACK_MAP);
  });
}
BENCHMARK(BM_UpdateTechniques)->Unit(benchmark::kMillisecond)->Iterations(1);

// The attack map read once for all items.
void BM_MapTechniquesRulesLoadedOnce(benchmark::State& state) {
  const std::vector<TechRule> rules = load_attack_rules(ZELVO_ATTACK_MAP);
  map_all_items(state, [&](db::Connection& conn, int id) {
    return map_item_techniques(conn, id, {.head = 5, .tail = 5}, rules);
  });
}
BENCHMARK(BM_MapTechniquesRulesLoadedOnce)->Unit(benchmark::kMillisecond)->Iterations(1);

// One 17 MiB report text of prose, with a CVE and two families every few
// kilobytes: the tags of a huge article page.
void BM_TagHugeText(benchmark::State& state) {
  std::mt19937 random(41);
  std::string text;
  while (text.size() < bench::sized<std::size_t>(17825792, 65536)) {
    text += zelvo::bench::words(random, 400);
    text += " CVE-2024-3400 dropped by LockBit and a new PlugStealer.\n";
  }
  for (auto _ : state) {
    const ItemTags tags = find_item_tags(text);
    if (tags.families.size() != 2 || tags.cves.size() != 1) {
      throw std::runtime_error("unexpected tags of the huge text");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TagHugeText)->Unit(benchmark::kMillisecond)->Iterations(bench::sized(5, 1));

}  // namespace
}  // namespace zelvo::extract
