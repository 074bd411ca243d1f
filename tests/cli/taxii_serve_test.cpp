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
#include "common/db/schema.hpp"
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

// The refusal names the address that is taken, over the system's reason.
TEST_F(TaxiiServeProgram, ATakenPortEndsWithTheSystemsErrorBeforeTheListeningLine) {
  const TakenPort taken;
  const std::string address = fmt::format("127.0.0.1:{}", taken.port());
  const auto run = box.run({"taxii-serve", "--db-path", "ti.db", "--bind", address});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("Error: cannot listen on " + address));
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

// A database made by the program at `path`, holding one served indicator
// for each of `domains`.
void make_database(const fs::path& path, const std::vector<std::string>& domains) {
  db::Connection conn = db::Connection::open(path);
  db::ensure_schema(conn);
  conn.exec(
      "INSERT INTO items(id, source, source_url, item_url, title) VALUES (1, 's', 's', 'u', 't')");
  for (const std::string& domain : domains) {
    conn.exec(fmt::format(
        "INSERT INTO iocs(item_id, type, value) VALUES (1, 'domain', '{0}');"
        "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES ('{0}', 'domain', 5);",
        domain));
  }
}

std::int64_t count_in(const fs::path& file, std::string_view sql) {
  db::Connection conn = db::Connection::open_existing(file);
  return testing::query_int(conn, sql);
}

std::vector<std::string> integrity_of(const fs::path& file) {
  db::Connection conn = db::Connection::open_existing(file);
  return testing::query_texts(conn, "PRAGMA integrity_check");
}

// The README's server, in the folder of ti.db with the default --db (the
// same file): rows committed by the program's own runs or by a plain SQLite
// writer that closed still sit in ti.db's log, which the server keeps open;
// the file is moved aside and another renamed over the path. The next
// request serves the file at the path; the moved file keeps every committed
// row, the one at the path its own, both whole, also once the server is
// stopped by SIGTERM or SIGINT (after that request or before any) and the
// next run opens the path.
TEST_F(TaxiiServeProgram, AFileRenamedOverTheServedPathIsServedAndTheMovedOneKeepsItsRows) {
  const std::string program_writer =
      R"(for i in $(seq 20); do "$1" ioc-add "w$i.example" domain 1 > /dev/null || echo failed; done)";
  const std::string sqlite_writer = R"py(python3 -c "
import sqlite3
c = sqlite3.connect('ti.db')
for i in range(20):
    c.execute(\"INSERT INTO iocs(item_id, type, value) VALUES (1, 'domain', 'w%d.example')\" % i)
    c.commit()
c.close()")py";
  const struct {
    std::string writer;
    int restored_rows;
    std::string signal;
    bool asks_after_the_move;
    int status;
  } cases[] = {
      {program_writer, 1, "TERM", true, 143},
      {sqlite_writer, 1, "INT", true, 130},
      {sqlite_writer, 300, "INT", true, 130},
      {sqlite_writer, 300, "TERM", false, 143},
  };
  for (const auto& c : cases) {
    const std::string name =
        fmt::format("{} rows restored, {}, SIG{}", c.restored_rows,
                    c.writer == program_writer ? "the program" : "sqlite", c.signal);
    fs::remove_all(box.work_dir());
    fs::create_directories(box.work_dir());
    make_database(box.work_dir() / "ti.db", {"first.example"});
    std::vector<std::string> restored;
    for (int i = 0; i < c.restored_rows; ++i) restored.push_back(fmt::format("r{}.example", i));
    make_database(box.work_dir() / "backup.db", restored);
    const int port = free_port();
    const std::string page = fmt::format(
        "curl -s -H 'Authorization: Bearer k3y' "
        "'http://127.0.0.1:{}/taxii2/api/collections/zelvo-public-iocs/objects?limit=1'; echo",
        port);
    // SIGINT as by default, which the shell ignores in a background job.
    const auto run = box.run_in_shell(
        fmt::format(R"(env --default-signal=INT "$@" & pid=$!
for i in $(seq 100); do
  curl -s -f -o /dev/null -H 'Authorization: Bearer k3y' http://127.0.0.1:{0}/taxii2/ && break
  sleep 0.1
done
{1}
{2}
ls ti.db-wal > /dev/null || echo no-log
mv ti.db old.db; cp backup.db t; mv t ti.db
{3}
kill -{4} $pid; wait $pid; echo "status=$?")",
                    port, page, c.writer, c.asks_after_the_move ? page : "", c.signal),
        {"taxii-serve", "--bind", fmt::format("127.0.0.1:{}", port), "--db-path", "ti.db",
         "--api-key", "k3y"});
    const std::vector<std::string> lines = run.out_lines();
    ASSERT_GE(lines.size(), 2u) << name << run.out << run.err;
    EXPECT_THAT(lines[1], HasSubstr("first.example")) << name << run.out << run.err;
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("failed"))) << name;
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("no-log"))) << name;
    if (c.asks_after_the_move) {
      ASSERT_EQ(lines.size(), 4u) << name << run.out << run.err;
      EXPECT_THAT(lines[2], HasSubstr("r0.example")) << name << run.err;
    }
    EXPECT_EQ(lines.back(), fmt::format("status={}", c.status)) << name << run.err;
    const fs::path old = box.work_dir() / "old.db";
    EXPECT_EQ(count_in(old, "SELECT count(*) FROM iocs WHERE value LIKE 'w%'"), 20) << name;
    EXPECT_EQ(integrity_of(old), std::vector<std::string>{"ok"}) << name;
    const auto next = box.run({"ioc-add", "next.example", "domain", "1"});
    EXPECT_EQ(next.status, 0) << name << next.err;
    const fs::path path = box.work_dir() / "ti.db";
    EXPECT_EQ(count_in(path, "SELECT count(*) FROM iocs WHERE value LIKE 'r%'"), c.restored_rows)
        << name;
    EXPECT_EQ(count_in(path, "SELECT count(*) FROM iocs"), c.restored_rows + 1) << name;
    EXPECT_EQ(integrity_of(path), std::vector<std::string>{"ok"}) << name;
  }
}

}  // namespace
}  // namespace zelvo::cli
