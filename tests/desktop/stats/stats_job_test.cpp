// The statistics runner against the stand-in command-line program (the
// report as printed, no output, failure).
#include "desktop/stats/stats_job.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../window_jobs_fixture.hpp"

namespace zelvo::desktop {
namespace {

// The report comes back exactly as the program printed it, and its stderr text "warning" is kept
// out of the value.
TEST_F(WindowJobs, StatsGivesTheReportAsPrintedWithTheWindowsSettings) {
  const std::string report = "== Stats (last 30 days) ==\n  items   3\n\n";
  StandInCli cli({.out = report, .err = "warning\n"});
  ::testing::internal::CaptureStderr();
  // The days count and the true flag become "--days 30" and "--include-junk"; the database path
  // goes both into the arguments and into ZELVO_TI_DB.
  const auto outcome = run_stats(base.path(), 30, true, using_cli(cli.path()));
  // The captured stderr has to hold a "[stats]" line naming the program's canonical path, the
  // database's folder as working directory and the database path.
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(value_of(outcome), report);
  ASSERT_EQ(cli.runs().size(), 1u);
  EXPECT_THAT(cli.runs()[0].args,
              ElementsAre("--db", database, "stats", "--days", "30", "--include-junk"));
  EXPECT_EQ(cli.runs()[0].env.at("ZELVO_TI_DB"), database);
  EXPECT_THAT(diagnostics, HasSubstr("[stats] exe=" + fs::canonical(cli.path()).string() +
                                     " cwd=" + fs::path(database).parent_path().string() +
                                     " db=" + database + "\n"));
}

// With the flag false no "--include-junk" is passed, and a program that prints nothing gives an
// empty report, not an error.
TEST_F(WindowJobs, StatsWithoutOutputIsAnEmptyReportAndAFailureCarriesBothStreams) {
  StandInCli silent;
  EXPECT_EQ(value_of(run_stats(base.path(), 14, false, using_cli(silent.path()))), "");
  EXPECT_THAT(silent.runs().at(0).args, ElementsAre("--db", database, "stats", "--days", "14"));

  // The failure text carries the exit status, stderr, then stdout; the byte 0xff in stdout comes
  // back as the UTF-8 replacement character.
  StandInCli failing({.status = 2, .out = "half\xff", .err = "error: bad --days\n"});
  EXPECT_EQ(error_of(run_stats(base.path(), 14, false, using_cli(failing.path()))),
            "Stats failed (exit exit code: 2): error: bad --days\n\nstdout: half\xef\xbf\xbd");
  // With no program found beside the app, the run fails before any child is started.
  EXPECT_THAT(error_of(run_stats(base.path(), 14, false, locating_nothing(base.folder().path()))),
              ::testing::StartsWith("CLI not found next to app: "));
}

}  // namespace
}  // namespace zelvo::desktop
