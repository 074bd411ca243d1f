// taxii-serve: where the key and the database path come from, and the
// program's start-up through the built zelvo-ti (errors, the listening line,
// a taken port, one request answered by a running server).

#include "cli/handlers/taxii_serve.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "common/db/database.hpp"
#include "support/db_queries.hpp"
#include "support/sandbox.hpp"

namespace zelvo::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

EnvLookup environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const std::string& name) -> std::optional<std::string> {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(TaxiiServeSettings, TheOptionWinsOverTheEnvironment) {
  const EnvLookup env =
      environment({{"ZELVO_TAXII_API_KEY", "from-env"}, {"ZELVO_TI_DB", "env.db"}});
  EXPECT_EQ(taxii_api_key(std::string("from-option"), env), "from-option");
  EXPECT_EQ(taxii_api_key(std::nullopt, env), "from-env");
  EXPECT_EQ(taxii_api_key(std::nullopt, environment({})), std::nullopt);
  EXPECT_EQ(taxii_db_path(std::string("option.db"), env), "option.db");
  EXPECT_EQ(taxii_db_path(std::nullopt, env), "env.db");
  // A value that is not UTF-8 counts as unset.
  EXPECT_EQ(taxii_api_key(std::nullopt, environment({{"ZELVO_TAXII_API_KEY", "\xff"}})),
            std::nullopt);
  EXPECT_THROW(taxii_db_path(std::nullopt, environment({{"ZELVO_TI_DB", "\xff"}})),
               std::runtime_error);
}

TEST(TaxiiServeSettings, AnEmptyKeyIsRefused) {
  EXPECT_THROW(taxii_api_key(std::string(), environment({})), std::runtime_error);
  EXPECT_THROW(taxii_api_key(std::nullopt, environment({{"ZELVO_TAXII_API_KEY", ""}})),
               std::runtime_error);
}

TEST(TaxiiServeSettings, ANetworkAddressWithoutAKeyIsWarnedAbout) {
  const auto warning = [](std::string_view bind, bool has_key) {
    return taxii_open_network_warning(publish::parse_socket_address(bind), has_key);
  };
  EXPECT_EQ(warning("0.0.0.0:9000", false),
            "[taxii] warning: no API key is configured and 0.0.0.0:9000 is not a loopback "
            "address: every collection is open to the network");
  EXPECT_NE(warning("[::]:9000", false), std::nullopt);
  EXPECT_EQ(warning("0.0.0.0:9000", true), std::nullopt);
  EXPECT_EQ(warning("127.0.0.1:9000", false), std::nullopt);
  EXPECT_EQ(warning("[::1]:9000", false), std::nullopt);
}

// A socket listening on a free port of 127.0.0.1 until destroyed.
class TakenPort {
 public:
  TakenPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(socket_, 1) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("no free port");
    }
    port_ = ntohs(address.sin_port);
  }
  ~TakenPort() { ::close(socket_); }
  int port() const { return port_; }

 private:
  int socket_;
  int port_ = 0;
};

int free_port() { return TakenPort().port(); }

class TaxiiServeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    box.add_config("feeds.yaml", "feeds: []\n");
    box.add_config("attack_map.yaml", "[]\n");
  }
  // Runs `client` (a shell script; {0} stands for the port) once `taxii-serve`
  // with the key "k3y" on ti.db answers discovery on `port`; "$1" is the
  // program and "$pid" the server's process.
  test::RunResult run_beside_server(int port, std::string_view client) const {
    const std::string script = fmt::format(fmt::runtime(R"("$@" & pid=$!
for i in $(seq 100); do
  curl -s -f -o /dev/null -H 'Authorization: Bearer k3y' http://127.0.0.1:{0}/taxii2/ && break
  sleep 0.1
done
)" + std::string(client)),
                                           port);
    return box.run_in_shell(script, {"taxii-serve", "--bind", fmt::format("127.0.0.1:{}", port),
                                     "--db-path", "ti.db", "--api-key", "k3y"});
  }

  test::Sandbox box;
};

TEST_F(TaxiiServeProgram, StartUpErrorsPrintNothingOnStandardOutput) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"taxii-serve"}, "Error: ZELVO_TI_DB not set and no --db-path given"},
      {{"taxii-serve", "--db-path", "x.db", "--bind", "localhost:8080"}, "Error: invalid --bind"},
      {{"taxii-serve", "--db-path", "x.db", "--api-key", ""}, "TAXII API key is empty"},
  };
  for (const auto& c : cases) {
    const auto run = box.run(c.args);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.error));
    EXPECT_EQ(run.out, "");
  }
}

// The database is checked before anything is bound: a server that could
// only answer 500 never starts.
TEST_F(TaxiiServeProgram, ADatabaseItCannotServeEndsStartUp) {
  box.write_file("notes.db", "not a database, but long enough to hold a header of one....\n");
  fs::create_symlink("/etc/hosts", box.work_dir() / "open.db");
  ASSERT_EQ(::chmod(box.work_dir().c_str(), 0777), 0);
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {"missing.db", "unable to open database file"},
      {"notes.db", "file is not a database"},
      {"open.db", "the symbolic link"},
  };
  for (const auto& c : cases) {
    const auto run = box.run({"taxii-serve", "--db-path", c.path, "--bind", "127.0.0.1:0"});
    EXPECT_EQ(run.status, 1) << c.path << run.err;
    EXPECT_THAT(run.err, HasSubstr("Error: cannot serve the database " + c.path)) << c.path;
    EXPECT_THAT(run.err, HasSubstr(c.reason)) << c.path << run.err;
    EXPECT_EQ(run.out, "") << c.path;
  }
  EXPECT_FALSE(box.has_file("missing.db"));
}

TEST_F(TaxiiServeProgram, ATakenPortEndsWithTheSystemsErrorBeforeTheListeningLine) {
  const TakenPort taken;
  const auto run = box.run(
      {"taxii-serve", "--db-path", "ti.db", "--bind", fmt::format("127.0.0.1:{}", taken.port())});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("Address already in use"));
  EXPECT_EQ(run.out, "");
}

TEST_F(TaxiiServeProgram, PortZeroPrintsAndAnnouncesThePortTheSystemChose) {
  // The listening line goes to a file; the port is read from it, then the
  // discovery answer must name that port too.
  const std::string script = R"("$@" > listening.txt & pid=$!
for i in $(seq 100); do
  port=$(sed -n 's|^Zelvo TAXII listening on http://127.0.0.1:\([0-9]*\)$|\1|p' listening.txt)
  [ -n "$port" ] && break
  sleep 0.1
done
echo "port $port"
curl -s http://127.0.0.1:$port/taxii2/
kill $pid; wait $pid)";
  const auto run =
      box.run_in_shell(script, {"taxii-serve", "--db-path", "ti.db", "--bind", "127.0.0.1:0"});
  const std::vector<std::string> lines = run.out_lines();
  ASSERT_EQ(lines.size(), 2u) << run.out << run.err;
  ASSERT_THAT(lines[0], ::testing::MatchesRegex("port [1-9][0-9]*"));
  const std::string port = lines[0].substr(5);
  EXPECT_THAT(lines[1],
              HasSubstr(fmt::format(R"("default":"http://127.0.0.1:{}/taxii2/api/")", port)));
}

TEST_F(TaxiiServeProgram, ServesWithTheDatabaseAndKeyOfDotEnv) {
  box.write_file(".env", "ZELVO_TI_DB=ti.db\nZELVO_TAXII_API_KEY=k3y\n");
  const int port = free_port();
  // The server in the background; curl asks once it listens; then it is ended.
  const std::string script = fmt::format(
      R"("$@" & pid=$!
for i in $(seq 100); do
  curl -s -f -H 'Authorization: Bearer k3y' http://127.0.0.1:{0}/taxii2/ && break
  sleep 0.1
done
echo
curl -s -o /dev/null -w '%{{http_code}}' http://127.0.0.1:{0}/taxii2/api/collections
echo
curl -s -H 'Authorization: Bearer k3y' http://127.0.0.1:{0}/taxii2/api/collections/zelvo-public-iocs/objects
kill $pid; wait $pid)",
      port);
  const auto run =
      box.run_in_shell(script, {"taxii-serve", "--bind", fmt::format("127.0.0.1:{}", port)});
  EXPECT_EQ(
      run.out_lines(),
      (std::vector<std::string>{
          fmt::format("Zelvo TAXII listening on http://127.0.0.1:{}", port),
          fmt::format(
              R"({{"title":"ZelVO TAXII Discovery","description":"ZelVO TI internal TAXII 2.1 service","default":"http://127.0.0.1:{0}/taxii2/api/","api_roots":["http://127.0.0.1:{0}/taxii2/api/"]}})",
              port),
          "401", R"({"objects":[],"more":false})"}))
      << run.err;
}

// The project's own TAXII client reads the server end to end: discovery, the
// collection list, the collection chosen by title, and every page through
// "next" (1,000 objects per page when no limit is asked), each object once.
TEST_F(TaxiiServeProgram, TheTaxiiIngestClientPullsBothCollectionsWhole) {
  box.seed_database(R"sql(
INSERT INTO items(id, source, source_url, item_url, title) VALUES (1, 's', 's', 'u', 't');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2345)
INSERT INTO iocs(item_id, type, value) SELECT 1, 'domain', 'd' || i || '.example' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2345)
INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits)
SELECT 'd' || i || '.example', 'domain', CASE WHEN i % 10 = 0 THEN 1 ELSE 5 END FROM n;
CREATE TABLE stix_objects (id TEXT PRIMARY KEY, type TEXT, raw TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1600)
INSERT INTO stix_objects
SELECT printf('%s--%d', t, i), t, json_object('id', printf('%s--%d', t, i), 'type', t)
FROM (SELECT i, CASE WHEN i % 16 = 0 THEN 'malware' ELSE 'indicator' END AS t FROM n);
)sql");
  const int port = free_port();
  const auto run = run_beside_server(port, R"(
for pull in 'ZelVO Curated IOCs:curated.db' 'OSINT TAXII IOCs:osint.db'; do
  "$1" taxii-ingest --server http://127.0.0.1:{0}/taxii2/ --api-root api/ --api-key k3y \
    --collection "${{pull%%:*}}" --db-path "${{pull#*:}}" || echo "pull failed: $?"
done
kill $pid; wait $pid)");
  const std::string server = fmt::format("http://127.0.0.1:{}/taxii2/", port);
  EXPECT_EQ(run.out_lines(),
            (std::vector<std::string>{
                fmt::format("Zelvo TAXII listening on http://127.0.0.1:{}", port),
                "[taxii] connected to " + server, "[taxii] using collection: zelvo-public-iocs",
                "[taxii] pulled 2111 objects", "[taxii] stored into curated.db",
                "[taxii] connected to " + server, "[taxii] using collection: osint-taxii-iocs",
                "[taxii] pulled 1500 objects", "[taxii] stored into osint.db"}))
      << run.err;
  auto curated = db::Connection::open(box.work_dir() / "curated.db");
  EXPECT_EQ(testing::query_int(curated, "SELECT count(*) FROM stix_objects"), 2111);
  EXPECT_EQ(testing::query_int(curated,
                               "SELECT count(DISTINCT json_extract(raw, '$.pattern')) "
                               "FROM stix_objects WHERE type = 'indicator'"),
            2111);
  auto osint = db::Connection::open(box.work_dir() / "osint.db");
  EXPECT_EQ(testing::query_texts(osint, "SELECT raw FROM stix_objects ORDER BY id"),
            box.query_texts("SELECT raw FROM stix_objects WHERE type = 'indicator' ORDER BY id"));
}

// Pages hold whole pages of objects where the second spellings of 3,500 CVE
// ids come in a row: the project's client pulls every object and ends well.
TEST_F(TaxiiServeProgram, TheTaxiiIngestClientPullsEveryObjectPastSecondSpellings) {
  box.seed_database(R"sql(
INSERT INTO items(id, source, source_url, item_url, title) VALUES (1, 's', 's', 'u', 't');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3500)
INSERT INTO iocs(item_id, type, value) SELECT 1, 'cve', printf('cve-2031-%05d', i) FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3500)
INSERT INTO iocs(item_id, type, value) SELECT 1, 'cve', printf('CVE-2031-%05d', i) FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)
INSERT INTO iocs(item_id, type, value) SELECT 1, 'domain', printf('d%d.example', i) FROM n;
INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) SELECT value, type, 5 FROM iocs;
)sql");
  const int port = free_port();
  const auto run = run_beside_server(port, R"(
"$1" taxii-ingest --server http://127.0.0.1:{0}/taxii2/ --api-root api/ --api-key k3y \
  --collection zelvo-public-iocs --db-path pulled.db
echo "exit $?"
kill $pid; wait $pid)");
  const std::vector<std::string> lines = run.out_lines();
  EXPECT_THAT(lines, ::testing::Contains("[taxii] pulled 3600 objects")) << run.out << run.err;
  EXPECT_THAT(lines, ::testing::Contains("exit 0")) << run.out << run.err;
  auto pulled = db::Connection::open(box.work_dir() / "pulled.db");
  EXPECT_EQ(testing::query_int(pulled, "SELECT count(DISTINCT id) FROM stix_objects"), 3600);
}

}  // namespace
}  // namespace zelvo::cli
