// Walkers over fresh curated pages of a TAXII server running in a process of
// its own: `zelvo-ti taxii-serve` of the build named by
// ZELVO_TAXII_WALK_SERVER (a path to a zelvo-ti program; the zelvo-ti beside
// this program when unset), started through the platform's child runner and
// driven through its command line only, so the same walkers measure earlier
// builds unchanged (bench/taxii_walk_builds.sh alternates builds). The
// database's schema is made by that program too ("zelvo-ti list"); its rows
// are written here as another program would.
//
// Walkers: `walkers` clients each walk the curated collection with pages of
// about `page` objects (each walk asks a slightly different size, from a
// random start row, so no page was asked for before) following "next",
// starting again at another random row at the end. They walk from the
// server's start, while it records the identities of the values in the
// background ("during": at least `s` seconds, until the recording is done),
// then `s` seconds more ("after"). The values are ordinary (IPv4 addresses)
// or spelling-heavy (40% IPv6 addresses in capitals, 40% MD5 digests in
// capitals, 20% CVE ids in lower case: every one a spelling that differs from
// the value it shows). Reports for each phase the server's CPU time per page
// (from /proc: user and system time of the server process, the primary
// figure) beside pages and objects per second; the 5-second slices of the
// whole walk without a page and its longest wait between two pages; the
// server's resident memory and its peak after the walks; and the machine's
// load when the case began.
//
// FirstPage: the first page of 100 from a server started on 100,000
// spelling-heavy values, none recorded (timed once the server answers), and
// the first page of 100,000 new spelling-heavy values that a running server
// gets in one commit of another connection, after it served a page of 1,000
// ordinary values and recorded them. Target for both: within 1 s on a quiet
// machine.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/db/database.hpp"
#include "common/platform/child_process.hpp"
#include "support/smoke_run.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zelvo::bench::sized;

constexpr const char* kObjectsPath = "/taxii2/api/collections/zelvo-public-iocs/objects";

// The zelvo-ti program whose server is measured.
fs::path server_program() {
  if (const char* named = std::getenv("ZELVO_TAXII_WALK_SERVER"); named && *named != '\0') {
    return named;
  }
  return fs::read_symlink("/proc/self/exe").parent_path() / "zelvo-ti";
}

double load_average() {
  std::ifstream loadavg("/proc/loadavg");
  double one_minute = 0;
  loadavg >> one_minute;
  return one_minute;
}

enum Values : std::int64_t { kOrdinary = 0, kSpellingHeavy = 1 };

struct Indicator {
  std::string type;
  std::string value;
};

Indicator indicator(Values values, int i) {
  if (values == kOrdinary) {
    return {"ip", fmt::format("10.{}.{}.{}", i / 65536, (i / 256) % 256, i % 256)};
  }
  switch (i % 5) {
    case 0:
    case 1:
      return {"ip", fmt::format("2001:DB8:{:X}:0:0:0:0:{:X}", i / 65536 + 1, i % 65536 + 1)};
    case 2:
    case 3:
      return {"md5", fmt::format("{:016X}{:016X}", std::uint64_t(i) * 0x9E3779B97F4A7C15ULL,
                                 std::uint64_t(i) + 1)};
    default:
      return {"cve", fmt::format("cve-2031-{:06d}", i)};
  }
}

// A temporary folder holding the database, removed with it.
class Folder {
 public:
  Folder() {
    std::string name = (fs::temp_directory_path() / "zelvo-taxii-walk-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("no temporary folder");
    path_ = name;
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::vector<std::string> child_environment(const Folder& folder) {
  return {"HOME=" + folder.path().string(), "PATH=/usr/bin:/bin"};
}

// The database of the served build: its schema made by that build's own
// command line, so an earlier build serves a file of its own making.
fs::path empty_database(const Folder& folder) {
  const fs::path db = folder.path() / "ti.db";
  auto environment = child_environment(folder);
  environment.push_back("ZELVO_TI_DB=" + db.string());
  const auto made = zelvo::platform::run_child({.program = server_program(),
                                                .args = {"list"},
                                                .work_dir = folder.path(),
                                                .environment = environment,
                                                .timeout = std::chrono::minutes(2)});
  if (made.status != 0) throw std::runtime_error("zelvo-ti list failed: " + made.err);
  return db;
}

// Adds values `from` to `to` (exclusive) of one kind in one transaction, as
// another program writes them.
void add_values(const fs::path& db, Values values, int from, int to) {
  zelvo::db::Connection conn = zelvo::db::Connection::open_existing(db);
  conn.exec("BEGIN");
  conn.exec(
      "INSERT OR IGNORE INTO items(id, source, source_url, item_url, title) "
      "VALUES (1, 's', 's', 'u', 't')");
  auto ioc = conn.prepare(
      "INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES (1, ?1, ?2, "
      "'2024-05-01T10:00:00+00:00')");
  auto enrichment =
      conn.prepare("INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES (?2, ?1, 7)");
  for (int i = from; i < to; ++i) {
    const Indicator row = indicator(values, i);
    ioc.bind(1, row.type).bind(2, row.value).run();
    ioc.reset();
    enrichment.bind(1, row.type).bind(2, row.value).run();
    enrichment.reset();
  }
  conn.exec("COMMIT");
}

// Whether the server has recorded an identity for `count` values (true at
// once for a build that records none).
bool recording_done(const fs::path& db, int count) {
  try {
    zelvo::db::Connection conn = zelvo::db::Connection::open_read_only(db);
    auto recorded = conn.prepare("SELECT count(*) FROM stix_identities");
    return recorded.step() && recorded.column_int64(0) >= count;
  } catch (const zelvo::db::Error&) {
    return true;
  }
}

// Waits until the server has recorded `count` values, five minutes at most.
void wait_for_recording(const fs::path& db, int count) {
  const auto give_up = Clock::now() + std::chrono::minutes(5);
  while (!recording_done(db, count) && Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The served build's database holding values 0 to `count` - 1 of one kind.
fs::path seeded_database(const Folder& folder, Values values, int count) {
  const fs::path db = empty_database(folder);
  add_values(db, values, 0, count);
  return db;
}

// A port on 127.0.0.1 free a moment ago.
int free_port() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  auto* name = reinterpret_cast<sockaddr*>(&address);
  const bool bound = probe >= 0 && ::bind(probe, name, sizeof address) == 0 &&
                     ::getsockname(probe, name, &length) == 0;
  if (probe >= 0) ::close(probe);
  if (!bound) throw std::runtime_error("no free port on 127.0.0.1");
  return ntohs(address.sin_port);
}

// `zelvo-ti taxii-serve` on a free port, in a process of its own that ends
// with this one; its CPU time and memory read from /proc.
class ServerProcess {
 public:
  ServerProcess(const Folder& folder, const fs::path& db)
      : port_(free_port()), pid_file_(folder.path() / "server.pid") {
    // The shell writes its process id, then becomes the server (setpriv
    // asks the system to end it with this process).
    zelvo::platform::ChildSpec spec{
        .program = "/bin/sh",
        .args = {"-c", "echo $$ > \"$0\" && exec setpriv --pdeathsig KILL \"$@\"",
                 pid_file_.string(), server_program().string(), "taxii-serve", "--bind",
                 fmt::format("127.0.0.1:{}", port_), "--db-path", db.string()},
        .work_dir = folder.path(),
        .environment = child_environment(folder),
        .timeout = std::chrono::hours(2)};
    running_ = std::thread([this, spec] {
      result_ = zelvo::platform::run_child(spec);
      exited_ = true;
    });
    wait_until_answering();
  }
  ~ServerProcess() { stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }

  // User and system time of the server so far.
  double cpu_seconds() const {
    std::ifstream stat(fmt::format("/proc/{}/stat", pid_));
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    std::uint64_t utime = 0;
    std::uint64_t stime = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
      if (n == 14) utime = std::stoull(field);
      if (n == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
  }

  // A line of the server's /proc status in MiB ("VmRSS", "VmHWM").
  double memory_mib(std::string_view name) const {
    std::ifstream status(fmt::format("/proc/{}/status", pid_));
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(std::string(name) + ":", 0) == 0) {
        return double(std::stoull(line.substr(name.size() + 1))) / 1024.0;
      }
    }
    return 0;
  }

  void stop() {
    if (!running_.joinable()) return;
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    running_.join();
  }

 private:
  void wait_until_answering() {
    const auto give_up = Clock::now() + std::chrono::seconds(60);
    httplib::Client client("127.0.0.1", port_);
    while (Clock::now() < give_up && !exited_) {
      if (pid_ <= 0) {
        std::ifstream pid_text(pid_file_);
        pid_text >> pid_;
      }
      if (pid_ > 0) {
        const auto res = client.Get("/taxii2/");
        if (res && res->status == 200) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    throw std::runtime_error("the TAXII server did not answer: " + result_.err);
  }

  int port_;
  fs::path pid_file_;
  pid_t pid_ = 0;
  std::atomic<bool> exited_{false};
  std::thread running_;
  zelvo::platform::ChildResult result_;
};

std::size_t count_objects(const std::string& body) {
  std::size_t objects = 0;
  for (auto at = body.find("\"spec_version\""); at != std::string::npos;
       at = body.find("\"spec_version\"", at + 1)) {
    ++objects;
  }
  return objects;
}

std::optional<std::string> next_of(const std::string& body) {
  const auto at = body.find("\"next\":\"");
  if (at == std::string::npos) return std::nullopt;
  return body.substr(at + 8, body.find('"', at + 8) - at - 8);
}

// What one walker saw: when each page arrived, and how many objects it held.
struct WalkerLog {
  std::vector<Clock::time_point> pages;
  std::uint64_t objects = 0;
  std::uint64_t failed = 0;
  std::uint64_t refused_starts = 0;  // a start row the build does not take as "next"
};

struct WalkPlan {
  int port = 0;
  int page = 0;
  int rows = 0;  // start rows are drawn from 1 to rows - 1
  int walker = 0;
};

void walk_until(const WalkPlan& plan, const std::atomic<bool>& stop, WalkerLog& log) {
  httplib::Client client("127.0.0.1", plan.port);
  client.set_read_timeout(120, 0);
  std::mt19937 random(static_cast<unsigned>(plan.walker) * 7919U + 17U);
  bool random_starts = true;
  std::optional<std::string> next;
  for (int round = 0; !stop.load(std::memory_order_relaxed);) {
    const int limit = plan.page + (plan.walker * 7 + round * 13) % 97;
    const bool starting = !next;
    if (starting && random_starts) next = std::to_string(1 + random() % unsigned(plan.rows - 1));
    std::string target = fmt::format("{}?limit={}", kObjectsPath, limit);
    if (next) target += "&next=" + *next;
    const auto res = client.Get(target);
    if (res && res->status == 400 && starting && random_starts) {
      ++log.refused_starts;
      random_starts = false;
      next.reset();
      continue;
    }
    if (!res || res->status != 200) {
      ++log.failed;
      next.reset();
      continue;
    }
    log.pages.push_back(Clock::now());
    log.objects += count_objects(res->body);
    next = next_of(res->body);
    if (!next) ++round;
  }
}

// Walkers that run on their own threads until destroyed.
class Walkers {
 public:
  Walkers(int port, int page, int rows, int count) : logs_(std::size_t(count)) {
    for (int w = 0; w < count; ++w) {
      logs_[std::size_t(w)].pages.reserve(1 << 16);
      threads_.emplace_back([this, w, plan = WalkPlan{port, page, rows, w}] {
        walk_until(plan, stop_, logs_[std::size_t(w)]);
      });
    }
  }
  ~Walkers() { finish(); }
  Walkers(const Walkers&) = delete;
  Walkers& operator=(const Walkers&) = delete;

  // Stops the walkers (each after its request) and gives every page's time,
  // in order.
  std::vector<Clock::time_point> finish() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    std::vector<Clock::time_point> pages;
    for (const WalkerLog& log : logs_)
      pages.insert(pages.end(), log.pages.begin(), log.pages.end());
    std::sort(pages.begin(), pages.end());
    return pages;
  }

  std::uint64_t sum(std::uint64_t WalkerLog::*figure) const {
    std::uint64_t total = 0;
    for (const WalkerLog& log : logs_) total += log.*figure;
    return total;
  }

 private:
  std::vector<WalkerLog> logs_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// A moment of the walk: when, and the server's CPU time by then.
struct Mark {
  Clock::time_point at;
  double cpu_seconds = 0;
};

Mark mark(const ServerProcess& server) { return {Clock::now(), server.cpu_seconds()}; }

std::size_t pages_between(const std::vector<Clock::time_point>& pages, const Mark& from,
                          const Mark& to) {
  return std::size_t(std::lower_bound(pages.begin(), pages.end(), to.at) -
                     std::lower_bound(pages.begin(), pages.end(), from.at));
}

// The 5-second slices from `from` to `to` in which no page arrived, and the
// longest wait for a page in that time.
struct Gaps {
  int empty_slices = 0;
  double longest_s = 0;
};

Gaps gaps(const std::vector<Clock::time_point>& pages, const Mark& from, const Mark& to) {
  Gaps found;
  constexpr auto kSlice = std::chrono::seconds(5);
  for (auto slice = from.at; slice + kSlice <= to.at; slice += kSlice) {
    const auto first = std::lower_bound(pages.begin(), pages.end(), slice);
    if (first == pages.end() || *first >= slice + kSlice) ++found.empty_slices;
  }
  auto previous = from.at;
  for (const auto page : pages) {
    if (page > to.at) break;
    found.longest_s =
        std::max(found.longest_s, std::chrono::duration<double>(page - previous).count());
    previous = page;
  }
  found.longest_s =
      std::max(found.longest_s, std::chrono::duration<double>(to.at - previous).count());
  return found;
}

void report_phase(benchmark::State& state, const std::string& phase,
                  const std::vector<Clock::time_point>& pages, const Mark& from, const Mark& to) {
  const double pages_in = double(pages_between(pages, from, to));
  const double seconds = std::chrono::duration<double>(to.at - from.at).count();
  state.counters["cpu_ms_per_page_" + phase] =
      pages_in > 0 ? 1000.0 * (to.cpu_seconds - from.cpu_seconds) / pages_in : 0.0;
  state.counters["pages_per_s_" + phase] = seconds > 0 ? pages_in / seconds : 0.0;
}

void Walk(benchmark::State& state) {
  const int count = int(sized<std::int64_t>(state.range(0), 300));
  const int page = int(state.range(1));
  const int walkers = int(sized<std::int64_t>(state.range(2), 2));
  const auto seconds = std::chrono::milliseconds(sized<std::int64_t>(state.range(3) * 1000, 300));
  const auto values = static_cast<Values>(state.range(4));
  state.counters["load_1m"] = load_average();
  const Folder folder;
  const fs::path db = seeded_database(folder, values, count);
  for (auto _ : state) {
    ServerProcess server(folder, db);
    Walkers walking(server.port(), page, count, walkers);
    const Mark start = mark(server);
    std::this_thread::sleep_for(seconds);
    wait_for_recording(db, count);
    const Mark recorded = mark(server);
    std::this_thread::sleep_for(seconds);
    const Mark end = mark(server);
    const auto pages = walking.finish();
    report_phase(state, "during", pages, start, recorded);
    report_phase(state, "after", pages, recorded, end);
    const Gaps walk_gaps = gaps(pages, start, end);
    state.counters["recording_s"] = std::chrono::duration<double>(recorded.at - start.at).count();
    state.counters["empty_5s_slices"] = walk_gaps.empty_slices;
    state.counters["longest_gap_s"] = walk_gaps.longest_s;
    state.counters["objects_per_s"] = double(walking.sum(&WalkerLog::objects)) /
                                      std::chrono::duration<double>(end.at - start.at).count();
    state.counters["rss_mib"] = server.memory_mib("VmRSS");
    state.counters["peak_rss_mib"] = server.memory_mib("VmHWM");
    state.counters["refused_starts"] = double(walking.sum(&WalkerLog::refused_starts));
    if (const auto failed = walking.sum(&WalkerLog::failed); failed > 0) {
      state.SkipWithError(fmt::format("{} requests failed", failed).c_str());
    }
  }
}
// values, page, walkers, seconds, spelling-heavy
BENCHMARK(Walk)
    ->ArgNames({"values", "page", "walkers", "s", "spelling_heavy"})
    ->Args({10000, 100, 16, 5, kOrdinary})
    ->Args({10000, 1000, 16, 5, kOrdinary})
    ->Args({10000, 5000, 16, 5, kOrdinary})
    ->Args({100000, 100, 24, 8, kSpellingHeavy})
    ->Args({100000, 1000, 24, 8, kSpellingHeavy})
    ->Args({100000, 5000, 24, 8, kSpellingHeavy})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One page of `limit` objects after row `after` (from the start when 0),
// timed; its server CPU time and objects reported under `name`.
void time_page(benchmark::State& state, const ServerProcess& server, int limit, int after,
               const std::string& name) {
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(120, 0);
  std::string target = fmt::format("{}?limit={}", kObjectsPath, limit);
  if (after > 0) target += fmt::format("&next={}", after);
  const Mark before = mark(server);
  const auto res = client.Get(target);
  const Mark after_page = mark(server);
  state.counters[name + "_ms"] =
      std::chrono::duration<double, std::milli>(after_page.at - before.at).count();
  state.counters[name + "_cpu_ms"] = 1000.0 * (after_page.cpu_seconds - before.cpu_seconds);
  const std::size_t objects = res && res->status == 200 ? count_objects(res->body) : 0;
  if (objects != std::size_t(limit)) {
    state.SkipWithError(fmt::format("{}: {} objects served", name, objects).c_str());
  }
}

// The first page of 100 spelling-heavy values none of which is recorded:
// on a server started on 100,000 of them ("arriving" 0), or on one that has
// served a page of 1,000 ordinary values and recorded them when the 100,000
// arrive in one commit of another connection ("arriving" 1; the page of the
// new ones).
void FirstPage(benchmark::State& state) {
  const bool arriving = state.range(0) != 0;
  const int before = arriving ? sized(1000, 200) : 0;
  const int fresh = sized(100000, 2000);
  state.counters["load_1m"] = load_average();
  const Folder folder;
  const fs::path db = arriving ? seeded_database(folder, kOrdinary, before)
                               : seeded_database(folder, kSpellingHeavy, fresh);
  for (auto _ : state) {
    const ServerProcess server(folder, db);
    if (arriving) {
      time_page(state, server, 101, 0, "page_before");  // a server records once asked
      wait_for_recording(db, before);
      add_values(db, kSpellingHeavy, before, before + fresh);
    }
    time_page(state, server, 100, before, "first_page");
    state.counters["rss_mib"] = server.memory_mib("VmRSS");
  }
}
BENCHMARK(FirstPage)
    ->ArgName("arriving")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
