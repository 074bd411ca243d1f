#pragma once
// ingest-twitter and ingest-twitter-users: twitter.yaml read, every setting
// chosen between the file, the command line and the environment, one task
// per query or user name, at most `concurrency` at a time (0 runs as 1), and
// every task waited for. A task's failure never fails the command.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ingest/twitter/twitter_config.hpp"
#include "ingest/twitter/twitter_tasks.hpp"

namespace zelvo::ingest {

struct TwitterSearchOptions {
  std::filesystem::path twitter_file{};
  std::optional<std::string> bearer{};
  std::uint64_t max_results = 50;
  std::string lang = "en";
  std::uint64_t concurrency = 6;
  std::uint64_t timeout_seconds = 20;
  std::string db_path{};
};

struct TwitterUsersOptions {
  std::filesystem::path twitter_file{};
  std::optional<std::string> bearer{};
  std::uint64_t max_results = 5;
  bool exclude_retweets = true;
  bool exclude_replies = true;
  std::uint64_t concurrency = 3;
  std::uint64_t timeout_seconds = 20;
  std::string db_path{};
};

// Where the commands write: results on `out`, warnings and failures through
// `skips`; how tasks wait and read the clock.
struct TwitterOutput {
  LineWriter& out;
  const SkipReporter& skips;
  Pause pause = pause_for_real;
  UtcTime (*clock)() = utc_now;
};

// One (label, query) per hashtag, then per account, in file order.
std::vector<SearchJob> search_jobs(const YAML::Node& document, const TwitterSearchOptions& options,
                                   const std::string& bearer);
std::vector<TimelineJob> timeline_jobs(const YAML::Node& document,
                                       const TwitterUsersOptions& options,
                                       const std::string& bearer);

// The commands. In this order, each ending the run with its error: the file
// opened ("cannot read <path>: " and the operating system's error), read as
// YAML (the reader's error), the bearer found ("Twitter Bearer token not
// provided") and sendable; then one warning when it was not taken from the
// environment, and the tasks. When some tasks failed, "[twitter] <n> of <m>
// searches failed" (timelines for the users command) closes the output;
// when every one failed the run fails with "no X/Twitter search could be
// read: <n> of <m> failed" (timeline).
void twitter_search_command(const TwitterSearchOptions& options, const EnvLookup& env,
                            const TwitterOutput& output);
void twitter_users_command(const TwitterUsersOptions& options, const EnvLookup& env,
                           const TwitterOutput& output);

}  // namespace zelvo::ingest
