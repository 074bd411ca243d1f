// One TAXII pull of a collection of 10,000 STIX indicators served in 100
// pages of 100 by the tests' local HTTP server: every request, the JSON
// reading and sorting, and the transaction that stores each page. Each run
// starts from an empty database and checks that every object arrived.
// Reported: objects per second. The smoke run pulls 5 pages.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>

#include "common/db/database.hpp"
#include "ingest/taxii/taxii_ingest.hpp"
#include "support/db_queries.hpp"
#include "support/http_server.hpp"
#include "support/smoke_run.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::ingest {
namespace {

const int kPages = bench::sized(100, 5);
constexpr int kPerPage = 100;
constexpr const char* kObjectsPath = "/taxii/api/collections/indicators/objects";

test::Answer taxii(std::string body) {
  return {.body = std::move(body), .content_type = "application/taxii+json;version=2.1"};
}

std::string page_body(int page) {
  nlohmann::json objects = nlohmann::json::array();
  for (int i = 0; i < kPerPage; ++i) {
    const std::string n = std::to_string(page * kPerPage + i);
    objects.push_back(
        {{"type", "indicator"},
         {"spec_version", "2.1"},
         {"id", "indicator--00000000-0000-4000-8000-" + std::string(12 - n.size(), '0') + n},
         {"created", "2024-05-01T10:00:00.000Z"},
         {"modified", "2024-05-01T10:00:00.000Z"},
         {"name", "Command server " + n},
         {"pattern", "[ipv4-addr:value = '198.51.100." + std::to_string(i) + "']"},
         {"pattern_type", "stix"},
         {"valid_from", "2024-05-01T10:00:00Z"},
         {"labels", {"malicious-activity", "c2"}}});
  }
  nlohmann::json answer{{"more", page + 1 < kPages}, {"objects", objects}};
  if (page + 1 < kPages) answer["next"] = std::to_string(page + 1);
  return answer.dump();
}

void BM_TaxiiPull(benchmark::State& state) {
  test::HttpServer server;
  server.answer("/taxii/", taxii(R"({"title":"Local TAXII"})"));
  server.answer("/taxii/api/collections",
                taxii(R"({"collections":[{"id":"indicators","title":"Indicators"}]})"));
  for (int page = 0; page < kPages; ++page) {
    // The client asks for its page size on every request, and for the
    // pages after the first by the server's "next" value.
    const std::string path = kObjectsPath + std::string("?limit=") +
                             std::to_string(taxii_client_limits().page_limit) +
                             (page == 0 ? "" : "&next=" + std::to_string(page));
    server.answer(path, taxii(page_body(page)));
  }
  const testing::TempFolder folder;
  int run = 0;
  for (auto _ : state) {
    const std::string db_path = (folder / ("pull-" + std::to_string(run++) + ".db")).string();
    std::ostringstream out;
    LineWriter progress(out);
    const SkipReporter skips(out);
    ingest_taxii({.server = server.url("/taxii/"),
                  .api_root = "api/",
                  .collection = "Indicators",
                  .db_path = db_path,
                  .api_key = ""},
                 taxii_client_limits(), progress, skips);
    state.PauseTiming();
    auto conn = db::Connection::open(db_path);
    if (testing::query_int(conn, "SELECT count(*) FROM stix_objects") != kPages * kPerPage) {
      throw std::runtime_error("the pull did not store every object");
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPages * kPerPage);
}

BENCHMARK(BM_TaxiiPull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zelvo::ingest
