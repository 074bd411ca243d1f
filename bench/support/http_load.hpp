#pragma once
// A load generator for the HTTP benchmarks: 16 keep-alive clients asking one
// target as fast as they can for 3 s (half a second in the smoke run), with
// every latency kept, and
// bystanders (idle connections and slow ones that drip a header line every
// 3 s) held open beside them.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zelvo::bench {

inline constexpr int kConnections = 16;
// How long a load runs.
std::chrono::milliseconds load_duration();

struct Load {
  std::uint64_t requests = 0;
  std::uint64_t wrong = 0;       // an answer with a status other than 200 or a short body
  std::uint64_t unanswered = 0;  // no answer in the client's time, or the connection dropped
  // Connections the clients opened beyond their first: each one a client
  // whose connection the server closed.
  std::uint64_t reconnects = 0;
  std::vector<double> latencies_ms;
};

// kConnections clients GET `target` (with "Authorization: Bearer <key>")
// for load_duration().
Load run_load(std::uint16_t port, const std::string& target, std::size_t expected_size_min,
              std::string_view key);

// Connections from the clients' own address made one after another while it
// lives, `attempts` in all, each sending the start of a head and then
// nothing (held until the end, unless the server closes it).
class ConnectionCrowd {
 public:
  ConnectionCrowd(std::uint16_t port, int attempts);
  ~ConnectionCrowd();
  ConnectionCrowd(const ConnectionCrowd&) = delete;
  ConnectionCrowd& operator=(const ConnectionCrowd&) = delete;
  // How many attempts were made so far.
  int made() const { return made_.load(); }

 private:
  std::vector<int> fds_;
  std::atomic<int> made_{0};
  std::atomic<bool> stop_{false};
  std::thread connecting_;
};

// What fails a load, "" when nothing does: a wrong answer always; a request
// left unanswered only in a timed run, since under a sanitizer on a busy
// machine a request can outlast the client's wait without any fault of the
// server (the smoke run still fails when no request at all was answered).
std::string load_fault(const Load& load);
// The first load's fault, else the second's.
std::string load_fault(const Load& first, const Load& second);

// One run alone (argument idle_and_slow:0) and one beside the bystanders
// (idle_and_slow:1), each a single timed iteration in real time.
void alone_and_beside_bystanders(benchmark::internal::Benchmark* benchmark);

// The p-quantile (0 to 1) of `values`.
double percentile(std::vector<double> values, double p);

// Room for the bystanders' descriptors: the soft limit raised to the hard one.
void raise_descriptor_limit();

// Idle connections (connected, silent) and slow ones (a head that gets one
// more header line every 3 s and never ends), held while they live.
class Bystanders {
 public:
  Bystanders(std::uint16_t port, int idle, int slow);
  ~Bystanders();
  Bystanders(const Bystanders&) = delete;
  Bystanders& operator=(const Bystanders&) = delete;
  // How many are still open (the failed connects count as closed).
  int open() const;

 private:
  std::vector<int> idle_;
  std::vector<int> slow_;
  std::atomic<bool> stop_{false};
  std::thread dripping_;
};

}  // namespace zelvo::bench
