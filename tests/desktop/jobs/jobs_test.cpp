// The background-job pattern: the one-message channel, workers (also ones
// that throw) and the per-frame polls with their "worker disconnected" texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "../console_database.hpp"
#include "../job_channels.hpp"
#include "desktop/jobs/worker.hpp"
#include "desktop/stats/stats_job.hpp"
#include "desktop/summary/summary_job.hpp"
#include "desktop/techniques/techniques_job.hpp"
#include "desktop/update/update_check.hpp"
#include "desktop/weekly/weekly_window.hpp"

namespace zelvo::desktop {
namespace {

using Kind = Received<std::string>::Kind;
using testing_support::ConsoleDatabase;
using testing_support::delivering;
using testing_support::disconnected;
using testing_support::JobPollsTest;

// Polls until the job's outcome arrives (workers end within milliseconds;
// the limit of a few minutes only catches one that never ends).
constexpr int kPolls = 60000;

// Polls try_receive every 5 ms, at most kPolls times (60000 × 5 ms, about five minutes), and
// returns the first Message or Closed it sees; if the limit runs out it returns a
// default-constructed Received.
template <class Message>
Received<Message> wait_for(JobReceiver<Message>& rx) {
  for (int i = 0; i < kPolls; ++i) {
    auto got = rx.try_receive();
    // Nothing only means the worker has not answered yet, so the wait goes on; any other kind ends
    // it.
    if (got.kind != Received<Message>::Kind::Nothing) return got;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return {};
}

// Polls a job's poll function the same way, stopping on the first result other than Nothing; Idle,
// Message and Closed all end the loop.
template <class Poll>
PollResult poll_until_done(Poll poll) {
  for (int i = 0; i < kPolls; ++i) {
    const PollResult result = poll();
    if (result != PollResult::Nothing) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return PollResult::Nothing;
}

// The channel carries exactly one message: once it has been read, the next try_receive reports
// Closed, not Nothing again.
TEST(JobChannel, CarriesOneMessageThenReadsClosed) {
  auto [tx, rx] = make_job_channel<std::string>();
  EXPECT_EQ(rx.try_receive().kind, Kind::Nothing);
  // send is called on an rvalue, so the sender is used up by it; it returns true while the
  // receiver still exists.
  EXPECT_TRUE(std::move(tx).send("done"));
  auto got = rx.try_receive();
  EXPECT_EQ(got.kind, Kind::Message);
  EXPECT_EQ(got.message, "done");
  EXPECT_EQ(rx.try_receive().kind, Kind::Closed);
}

// Destroying an unsent sender must close the channel, so a poll can tell a worker that died from
// one that is only slow.
TEST(JobChannel, ASenderThatGoesWithoutSendingClosesIt) {
  auto [tx, rx] = make_job_channel<std::string>();
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.try_receive().kind, Kind::Closed);
}

TEST(JobChannel, AMessageForAReceiverThatWentIsDropped) {
  auto [tx, rx] = make_job_channel<std::string>();
  { auto gone = std::move(rx); }
  // With the receiver destroyed, send reports false rather than delivering anywhere.
  EXPECT_FALSE(std::move(tx).send("late"));
}

TEST(Worker, SendsTheRoutinesOutcomeAndWakesTheLoop) {
  std::atomic<int> wakes = 0;
  auto rx = start_worker<TextOutcome>(
      "Test", [] { return TextOutcome("ok"); }, [&] { ++wakes; });
  auto got = wait_for(rx);
  ASSERT_EQ(got.kind, Received<TextOutcome>::Kind::Message);
  EXPECT_EQ(std::get<std::string>(*got.message), "ok");
  // The wake callback can run after the message is already readable, so the test waits for it
  // before checking that it ran exactly once.
  for (int i = 0; i < kPolls && wakes == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(wakes, 1);
}

TEST(Worker, AnExceptionBecomesAClosedChannelNotACrash) {
  ::testing::internal::CaptureStderr();
  // Standard error is captured before the worker starts, so its failure report, which carries the
  // job name and the exception text, can be matched afterwards.
  auto rx = start_worker<TextOutcome>(
      "Test", []() -> TextOutcome { throw std::runtime_error("disk on fire"); }, nullptr);
  EXPECT_EQ(wait_for(rx).kind, Received<TextOutcome>::Kind::Closed);
  // Waiting until running_workers drops to zero lets the failed worker finish its report before
  // the capture is read.
  for (int i = 0; i < kPolls && running_workers() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("[desktop] Test worker failed: disk on fire"));
}

// Both workers are stored in the same receiver slot; assigning the second receiver drops the
// first, so when the first worker is released its outcome has no receiver left.
TEST(JobPolls, AReplacedReceiverLosesTheOlderWorkersOutcome) {
  ConsoleDatabase base;
  ConsoleApp app(db::CachedConnection(db::Connection::open(base.path())), base.path());
  // The first worker spins on release_first, so it cannot finish before its receiver has been
  // replaced; the order of the two outcomes is fixed.
  std::atomic<bool> release_first = false;
  app.stats.busy = true;
  app.stats.rx = start_worker<TextOutcome>(
      "Stats",
      [&] {
        while (!release_first) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return TextOutcome("first");
      },
      nullptr);
  app.stats.rx = start_worker<TextOutcome>(
      "Stats", [] { return TextOutcome("second"); }, nullptr);
  release_first = true;
  EXPECT_EQ(poll_until_done([&] { return poll_stats(app); }), PollResult::Message);
  EXPECT_EQ(app.stats.text, "second");
  // A delivered outcome clears busy and empties rx, so the poll after it has no receiver and
  // reports Idle.
  EXPECT_FALSE(app.stats.busy);
  EXPECT_FALSE(app.stats.rx.has_value());
  EXPECT_EQ(poll_stats(app), PollResult::Idle);
}

// disconnected yields receivers that already read Closed; each poll turns that into its own error
// text and clears its busy or checking flag.
TEST_F(JobPollsTest, EachClosedChannelGivesItsJobsText) {
  app.weekly.rx = disconnected<TextOutcome>();
  app.weekly.busy = true;
  app.summary.rx = disconnected<TextOutcome>();
  app.summary.busy = true;
  app.techniques.rx = disconnected<JobOutcome<std::vector<std::string>>>();
  // A list filled in beforehand shows that a closed channel also empties any earlier technique
  // list.
  app.techniques.list = {"T1566"};
  app.update.rx = disconnected<JobOutcome<UpdateInfo>>();
  app.update.checking = true;
  // no_updates_open is set beforehand to show that a failed check closes that window and opens the
  // failed one.
  app.update.no_updates_open = true;

  EXPECT_EQ(poll_weekly(app), PollResult::Closed);
  EXPECT_EQ(poll_summary(app), PollResult::Closed);
  EXPECT_EQ(poll_techniques(app), PollResult::Closed);
  EXPECT_EQ(poll_update_check(app), PollResult::Closed);
  EXPECT_EQ(app.weekly.error, "Weekly worker disconnected");
  EXPECT_EQ(app.summary.error, "Summary worker disconnected");
  EXPECT_EQ(app.techniques.error, "MITRE worker disconnected");
  EXPECT_TRUE(app.techniques.list.empty());
  EXPECT_EQ(app.update.message, "Update check failed");
  EXPECT_TRUE(app.update.failed_open);
  EXPECT_FALSE(app.update.no_updates_open);
  EXPECT_FALSE(app.weekly.busy || app.summary.busy || app.update.checking);
}

TEST_F(JobPollsTest, AnUpdateAnswerOpensTheWindowItsVersionCallsFor) {
  // delivering yields a receiver with one ready outcome; 1.4 is newer than the console's version,
  // so the available window opens and the failed window left from before is closed.
  app.update.rx = delivering<JobOutcome<UpdateInfo>>(
      UpdateInfo{"1.4", "https://dl.example/z.msi", std::nullopt, "https://dl.example/log"});
  app.update.failed_open = true;
  EXPECT_EQ(poll_update_check(app), PollResult::Message);
  EXPECT_TRUE(app.update.available_open);
  EXPECT_FALSE(app.update.failed_open);
  EXPECT_EQ(app.update.download_url, "https://dl.example/z.msi");
  EXPECT_EQ(app.update.changelog_url, "https://dl.example/log");

  // v1.3.1 is not newer (the leading v is dropped before comparing), so the no-updates window
  // opens and the available window closes.
  app.update.rx = delivering<JobOutcome<UpdateInfo>>(UpdateInfo{"v1.3.1", "u", {}, {}});
  poll_update_check(app);
  EXPECT_TRUE(app.update.no_updates_open);
  EXPECT_FALSE(app.update.available_open);
}

struct VersionCase {
  const char* offered;
  bool newer;
};

class NewerVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(NewerVersion, ComparesPartByPartWithTheConsolesOwn) {
  EXPECT_EQ(is_newer_version(GetParam().offered), GetParam().newer) << GetParam().offered;
}

INSTANTIATE_TEST_SUITE_P(Versions, NewerVersion,
                         ::testing::Values(VersionCase{"1.3.2", true}, VersionCase{"1.4", true},
                                           VersionCase{"2", true}, VersionCase{"1.3.1.1", true},
                                           VersionCase{"1.3.+2", true}, VersionCase{"1.3.1", false},
                                           VersionCase{"1.3.1.0", false}, VersionCase{"1.3", false},
                                           VersionCase{"1.2.9", false}, VersionCase{"v1.4.0", true},
                                           VersionCase{"V2", true}, VersionCase{"v1.3.1", false},
                                           VersionCase{"vv2", false}, VersionCase{"1.3.-2", false},
                                           VersionCase{"1.3.4294967296", false}));

// Text is split on dots, and an empty piece becomes 0, so a trailing dot adds a zero part at the
// end.
TEST(VersionParts, EmptyPiecesCountAsZero) {
  EXPECT_EQ(version_parts("1.4."), (std::vector<std::uint32_t>{1, 4, 0}));
  EXPECT_EQ(version_parts(""), (std::vector<std::uint32_t>{0}));
}

}  // namespace
}  // namespace zelvo::desktop
