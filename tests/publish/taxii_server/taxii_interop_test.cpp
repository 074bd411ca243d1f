// The TAXII server read by the OASIS TAXII 2.1 client (taxii2client.v21,
// vendored under tests/data): discovery, the API root, the collections, both
// collections through its pager at several page sizes with every object
// exactly once, and the refusals it must see as 401, 404 and 406.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "publish/taxii_server/taxii_server.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::publish {
namespace {

// 40 served curated values (one stored for two items, every fifth value
// with too few hits) and 24 stored OSINT indicators beside 2 other objects.
constexpr std::string_view kSeed = R"sql(
INSERT INTO items(id, source, source_url, item_url, title) VALUES
  (1, 's', 's', 'https://a.example/1', 't'), (2, 's', 's', 'https://a.example/2', 't');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)
INSERT INTO iocs(item_id, type, value, first_seen_at)
SELECT 1, 'domain', 'd' || i || '.example', '2024-05-01T10:00:00Z' FROM n;
INSERT INTO iocs(item_id, type, value) VALUES (2, 'domain', 'd1.example');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)
INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, enriched_at)
SELECT 'd' || i || '.example', 'domain', CASE WHEN i % 5 = 0 THEN 2 ELSE 7 END,
       '2024-05-02 00:00:00' FROM n;
CREATE TABLE stix_objects (id TEXT PRIMARY KEY, type TEXT, raw TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 26)
INSERT INTO stix_objects
SELECT printf('%s--%d', t, i), t,
       json_object('id', printf('%s--%d', t, i), 'type', t, 'spec_version', '2.1')
FROM (SELECT i, CASE WHEN i % 9 = 0 THEN 'malware' ELSE 'indicator' END AS t FROM n);
)sql";

TEST(TaxiiInterop, TheOasisClientWalksEveryCollectionAndSeesTheRefusals) {
  testing::TempFolder folder;
  const auto db_path = folder / "ti.db";
  {
    db::Connection conn = db::Connection::open(db_path);
    db::ensure_schema(conn);
    conn.exec(kSeed);
  }
  std::ostringstream log;
  // No base URL: discovery names the port the system chose.
  TaxiiServer server({.db_path = db_path.string(), .api_key = "k3y"}, SkipReporter(log));
  server.bind(parse_socket_address("127.0.0.1:0"));
  std::thread serving([&] { server.serve(); });

  const std::filesystem::path source(ZELVO_SOURCE_DIR);
  const test::RunResult run =
      test::run_process({.program = "/usr/bin/python3",
                         .args = {(source / "tests/support/taxii_interop_check.py").string(),
                                  fmt::format("http://127.0.0.1:{}/taxii2/", server.port()), "k3y",
                                  "zelvo-public-iocs=40", "osint-taxii-iocs=24"},
                         .work_dir = folder.path(),
                         .env = {"LANG=C.UTF-8", "PYTHONDONTWRITEBYTECODE=1",
                                 "PYTHONPATH=" + (source / "tests/data/taxii2-client").string()}});
  server.stop();
  serving.join();

  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace zelvo::publish
