/*
 * Runs the two X/Twitter commands, search and user timelines, through one shared sequence. That
 * sequence reads the YAML task file, finds and checks the bearer token, builds the client and task
 * context, opens one shared tweet writer, turns the document into jobs and runs them with bounded
 * concurrency. Each task returns whether it read anything, and failures are counted atomically. At
 * the end a run where every task failed throws, and a partial failure prints a line. Job settings
 * come from the YAML document first and fall back to the command options.
 */
#include "ingest/twitter/twitter_commands.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "common/config/config_files.hpp"
#include "common/core/runtime.hpp"
#include "ingest/twitter/detail/task_store.hpp"
#include "ingest/twitter/twitter_settings.hpp"

namespace zelvo::ingest {
namespace {

YAML::Node read_twitter_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened throws a system_error naming the path, before any YAML is parsed.
  if (!in) throw std::system_error(errno, std::generic_category(), "cannot read " + path.string());
  return config::read_yaml_value(in);
}

// The closing line of a run where some tasks failed; the run's failure when
// all did (a run with nothing to ask ends quietly).
struct TaskName {
  // The singular task noun, used in the error when every task failed.
  std::string_view one;
  // The plural noun, used in the partial-failure line.
  std::string_view many;
};

void close_command(std::size_t tried, std::size_t failed, TaskName tasks,
                   const TwitterOutput& output) {
  // Example: with 2 of 5 searches failed it prints "[twitter] 2 of 5 searches failed", and 5 of 5
  // throws. With no jobs, failed is 0 and the function returns quietly before the tried check.
  if (failed == 0) return;
  if (failed == tried) {
    throw std::runtime_error(
        fmt::format("no X/Twitter {} could be read: {} of {} failed", tasks.one, failed, tried));
  }
  output.out.line(fmt::format("[twitter] {} of {} {} failed", failed, tried, tasks.many));
}

std::string find_bearer(const std::optional<std::string>& option, const YAML::Node& document,
                        const EnvLookup& env, const SkipReporter& skips) {
  // resolve_bearer looks at the option, the document and the environment; finding none is an
  // error.
  auto bearer = resolve_bearer(option, document, env);
  if (!bearer) throw std::runtime_error("Twitter Bearer token not provided");
  // Checked before any client, writer or request exists, so a token unfit for a header stops the
  // command early.
  check_bearer_for_header(bearer->token);
  // A token from a source that bearer_warning flags is still used, but a skip reports where it
  // came from.
  if (const auto warning = bearer_warning(bearer->source)) {
    skips.report("bearer outside the environment", *warning);
  }
  return std::move(bearer->token);
}

http::Client command_client(std::string_view user_agent, std::uint64_t timeout_seconds) {
  // Every task of a command shares this client, with the command's user agent and a whole-request
  // timeout in seconds.
  return http::Client(
      {.user_agent = std::string(user_agent), .timeout = std::chrono::seconds(timeout_seconds)});
}

TwitterTaskContext task_context(const http::Client& client, const TwitterOutput& output) {
  // The endpoints come from twitter_settings(); the output sinks, pause and clock come from the
  // caller's TwitterOutput.
  const auto& settings = twitter_settings();
  return {.client = client,
          .api_base = settings.api_base,
          .web_root = settings.web_root,
          .out = output.out,
          .skips = output.skips,
          .pause = output.pause,
          .clock = output.clock};
}

// The steps shared by both commands: file, YAML, bearer, client, then one
// task per job, at most `concurrency` at a time, every one waited for.
template <class Options, class MakeJobs, class Task>
void run_command(const Options& options, std::string_view user_agent, TaskName tasks,
                 const EnvLookup& env, const TwitterOutput& output, MakeJobs make_jobs, Task task) {
  const YAML::Node document = read_twitter_file(options.twitter_file);
  const std::string bearer = find_bearer(options.bearer, document, env, output.skips);
  const http::Client client = command_client(user_agent, options.timeout_seconds);
  TwitterTaskContext context = task_context(client, output);
  // One writer serves all tasks and is opened before any job runs; tasks find it through
  // context.writer, so task_writer does not open one of its own.
  const auto writer = detail::open_tweet_writer(options.db_path);
  context.writer = writer.get();
  // The jobs are built after the writer, each carrying the bearer and the db path.
  const auto jobs = make_jobs(document, options, bearer);
  // Atomic because run_bounded may run several tasks at once, each possibly adding a failure.
  std::atomic<std::size_t> failed{0};
  run_bounded(jobs.size(), options.concurrency, [&](std::size_t index) {
    bool read = false;
    try {
      // read stays false when the task throws, so a throwing task counts as failed just like one
      // returning false.
      read = task(jobs[index], context);
    } catch (...) {
      // A task reports its own failures; only their count reaches the command.
    }
    if (!read) ++failed;
  });
  try {
    // Runs only after every task has returned; a failure here is swallowed so the summary below
    // still runs.
    writer->finish();
  } catch (const std::exception&) {
    // Each tweet it could not store was reported.
  }
  // jobs.size() is the number tried; failed counts both false returns and throws.
  close_command(jobs.size(), failed, tasks, output);
}

}  // namespace

std::vector<SearchJob> search_jobs(const YAML::Node& document, const TwitterSearchOptions& options,
                                   const std::string& bearer) {
  // Document values win over options: a lang in the YAML replaces the lang option for every job.
  const std::string lang = yaml_string(document, "lang").value_or(options.lang);
  const std::uint64_t max_results =
      yaml_as_number(document, "max_results").value_or(options.max_results);
  std::vector<SearchJob> jobs;
  const auto add = [&](std::string label, std::string query) {
    jobs.push_back({.label = std::move(label),
                    .query = std::move(query) + " lang:" + lang,
                    .bearer = bearer,
                    .db_path = options.db_path,
                    .max_results = max_results});
  };
  // Hashtag jobs come first, then account jobs. With lang en, tag cti gives label "twitter:#cti"
  // and query "#cti lang:en", and account abc gives label "twitter:@abc" and query "from:abc
  // lang:en".
  for (const auto& tag : yaml_string_list(document, "hashtags")) add("twitter:#" + tag, "#" + tag);
  for (const auto& account : yaml_string_list(document, "accounts")) {
    add("twitter:@" + account, "from:" + account);
  }
  return jobs;
}

std::vector<TimelineJob> timeline_jobs(const YAML::Node& document,
                                       const TwitterUsersOptions& options,
                                       const std::string& bearer) {
  const std::uint64_t max_results =
      yaml_as_number(document, "max_results").value_or(options.max_results);
  const bool exclude_retweets =
      yaml_bool(document, "exclude_retweets").value_or(options.exclude_retweets);
  const bool exclude_replies =
      yaml_bool(document, "exclude_replies").value_or(options.exclude_replies);
  std::vector<TimelineJob> jobs;
  // One job per listed user, in document order. With no users there are no jobs, and close_command
  // ends without a line or an error.
  for (auto& user : yaml_string_list(document, "users")) {
    jobs.push_back({.db_path = options.db_path,
                    .username = std::move(user),
                    .bearer = bearer,
                    .max_results = max_results,
                    .exclude_retweets = exclude_retweets,
                    .exclude_replies = exclude_replies});
  }
  return jobs;
}

void twitter_search_command(const TwitterSearchOptions& options, const EnvLookup& env,
                            const TwitterOutput& output) {
  // The "search" and "searches" names fill the all-failed error and the summary line.
  run_command(options, TWITTER_SEARCH_USER_AGENT, {"search", "searches"}, env, output, search_jobs,
              [](const SearchJob& job, const TwitterTaskContext& context) {
                // The bool the task returns is what run_command counts as read or failed.
                return ingest_twitter_search(job, context);
              });
}

void twitter_users_command(const TwitterUsersOptions& options, const EnvLookup& env,
                           const TwitterOutput& output) {
  // The "timeline" and "timelines" names fill the all-failed error and the summary line.
  run_command(options, TWITTER_USERS_USER_AGENT, {"timeline", "timelines"}, env, output,
              timeline_jobs, [](const TimelineJob& job, const TwitterTaskContext& context) {
                return ingest_twitter_users(job, context);
              });
}

}  // namespace zelvo::ingest
