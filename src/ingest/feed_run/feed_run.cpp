#include "ingest/feed_run/feed_run.hpp"

#include <fmt/format.h>

#include <exception>
#include <functional>
#include <stdexcept>

#include "common/core/runtime.hpp"
#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "ingest/feed_run/detail/feed_pipeline.hpp"
#include "ingest/feed_run/feed_task.hpp"
#include "ingest/feeds/time_window.hpp"
#include "publish/reports/print_stats.hpp"

namespace zelvo::ingest {
namespace {

constexpr std::int64_t kStatsDays = 14;

using FeedTaskRunner = std::function<void(const FeedTaskInput&)>;

// Every URL gets a task with its own input; at most `concurrency` run at a
// time, started in list order, and all hand their entries to one writer. A task that throws despite
// reporting its own failures is dropped like one that ended normally. Once the database as a whole
// has failed, no further task starts; when the running ones have stopped, that failure ends the
// run.
void run_feed_tasks(const FeedRunSettings& settings, const std::vector<std::string>& feed_urls,
                    FeedReads& reads, const FeedTaskRunner& task) {
  StoreFailure store_failure;
  const auto writer = open_entry_writer(settings.db_path);
  run_bounded(feed_urls.size(), settings.concurrency, [&](std::size_t index) {
    if (store_failure.happened()) return;
    const FeedTaskInput input{.feed_url = feed_urls[index],
                              .db_path = settings.db_path,
                              .client = settings.client,
                              .source_meta = settings.source_meta,
                              .now = settings.now,
                              .store_failure = &store_failure,
                              .reads = &reads,
                              .writer = writer.get()};
    try {
      task(input);
    } catch (...) {
    }
  });
  try {
    writer->finish();
  } catch (const std::exception&) {
    store_failure.record(std::current_exception());
  }
  if (!store_failure.happened()) return;
  try {
    std::rethrow_exception(store_failure.first());
  } catch (...) {
    std::throw_with_nested(std::runtime_error("storing entries in the database " +
                                              settings.db_path + " failed; the run stopped"));
  }
}

// Throws the moved-database error when the path no longer names the run's
// own file.
void check_run_file(const FeedRunSettings& settings) {
  if (settings.run_file != nullptr) db::check_database_in_place(*settings.run_file);
}

// The run made the database at its start: a closing step never makes
// another where it was moved or removed meanwhile, and never reads another
// file now at the path as the run's.
void print_closing_stats(const FeedRunSettings& settings, LineWriter& progress) {
  check_run_file(settings);
  auto conn = db::Connection::open_existing(settings.db_path);
  check_run_file(settings);
  db::ensure_schema(conn);
  publish::print_stats(conn, kStatsDays, false, settings.now, progress);
}

// The closing steps: a line on the feeds that could not be read when some
// were read, the statistics, and the run's failure when none was.
void close_run(const FeedRunSettings& settings, const FeedReads& reads, std::string_view prefix,
               LineWriter& progress) {
  const std::size_t failed = reads.failed_count();
  const std::size_t tried = failed + reads.read_count();
  if (failed > 0 && !reads.none_read()) {
    progress.line(fmt::format("{}{} of {} feeds could not be read ({})", prefix, failed, tried,
                              reads.reasons()));
  }
  print_closing_stats(settings, progress);
  if (reads.none_read()) {
    throw std::runtime_error(
        fmt::format("no feed could be read: {} of {} failed ({})", failed, tried, reads.reasons()));
  }
}

}  // namespace

void ingest_feeds(const FeedRunSettings& settings, const std::vector<std::string>& feed_urls,
                  FeedOutput output) {
  FeedReads reads;
  run_feed_tasks(settings, feed_urls, reads,
                 [output](const FeedTaskInput& input) { ingest_one_feed(input, output); });
  close_run(settings, reads, "[ingest-all] ", output.progress);
}

void ingest_yesterday_only(const FeedRunSettings& settings,
                           const std::vector<std::string>& feed_urls, FeedOutput output) {
  const TimeWindow window = yesterday_window(settings.now);
  output.progress.line(window_line(window));
  FeedReads reads;
  run_feed_tasks(settings, feed_urls, reads, [&](const FeedTaskInput& input) {
    ingest_one_feed_windowed(input, window, output);
  });
  close_run(settings, reads, "[ingest] ", output.progress);
}

}  // namespace zelvo::ingest
