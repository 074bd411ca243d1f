// The summary runner against the stand-in command-line program (success,
// failure, read-back failures) and on a seeded database.
#include "desktop/summary/summary_job.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../window_jobs_fixture.hpp"

namespace zelvo::desktop {
namespace {

// The SQL run for "summarize-one" stores a summary with leading and trailing newlines and trailing
// spaces; the value read back keeps every one of them, so nothing is trimmed.
TEST_F(WindowJobs, SummaryRunsTheProgramOnTheConsolesDatabaseAndReadsTheStoredText) {
  StandInCli cli({.sql = {{"summarize-one",
                           "UPDATE items SET summary = char(10) || 'First.' || char(10) || "
                           "'Second.  ' || char(10) WHERE id = 1;"}}});
  const auto outcome = run_summarize_one(base.path(), item, using_cli(cli.path()));
  EXPECT_EQ(value_of(outcome), "\nFirst.\nSecond.  \n");  // exactly as stored
  const auto runs = cli.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_THAT(runs[0].args, ElementsAre("--db", database, "summarize-one", std::to_string(item)));
  // The child runs in the database's folder and gets the database both as "--db" and in
  // ZELVO_TI_DB.
  EXPECT_EQ(runs[0].cwd, fs::path(database).parent_path().string());
  EXPECT_EQ(runs[0].env.at("ZELVO_TI_DB"), database);
}

// A stored NULL, an empty text and a whitespace-only text all read as "Summary not available.".
TEST_F(WindowJobs, SummaryMissingOrBlankReadsNotAvailable) {
  StandInCli cli;
  for (const std::optional<std::string>& stored :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>(" \t\n ")}) {
    store_summary(stored);
    EXPECT_EQ(value_of(run_summarize_one(base.path(), item, using_cli(cli.path()))),
              "Summary not available.");
  }
  // An id with no row at all, such as 999, gives the same text rather than an error.
  EXPECT_EQ(value_of(run_summarize_one(base.path(), 999, using_cli(cli.path()))),
            "Summary not available.");
}

// A nonzero exit becomes an error that names the status and gives stderr first, then stdout.
TEST_F(WindowJobs, AFailedSummaryChildIsAnErrorWithItsStatusAndOutput) {
  StandInCli cli({.status = 1, .out = "partial", .err = "Error: item 5 not found\n"});
  EXPECT_EQ(error_of(run_summarize_one(base.path(), 5, using_cli(cli.path()))),
            "summarize-one failed (exit code: 1):\nstderr: Error: item 5 not found\n\nstdout: "
            "partial");
}

// Each way the run can fail before or after the child: no program found, a database file that does
// not exist, a program that cannot be started, and a read-back that fails.
TEST_F(WindowJobs, SummaryLookupSpawnAndReadBackFailuresAreErrors) {
  EXPECT_THAT(
      error_of(run_summarize_one(base.path(), item, locating_nothing(base.folder().path()))),
      ::testing::StartsWith("CLI not found next to app: "));
  EXPECT_EQ(
      error_of(run_summarize_one(base.folder() / "gone.db", item, using_cli(StandInCli().path()))),
      "ZELVO_TI_DB='" + (base.folder() / "gone.db").string() + "' does not exist.");

  // Written with mode 0644, this script cannot be executed, so starting it fails, and the error
  // names its path with the reason in parentheses.
  const auto not_executable = base.folder().write("zelvo-ti", "#!/bin/sh\nexit 0\n");
  ::chmod(not_executable.c_str(), 0644);
  EXPECT_THAT(error_of(run_summarize_one(base.path(), item, using_cli(not_executable))),
              ::testing::MatchesRegex("spawn failed: .*zelvo-ti \\(.+\\)"));

  // The child exits 0 but drops the items table, so reading the summary back fails, and that
  // failure is reported as an error.
  StandInCli dropping({.sql = {{"summarize-one", "DROP TABLE items;"}}});
  EXPECT_THAT(error_of(run_summarize_one(base.path(), item, using_cli(dropping.path()))),
              ::testing::StartsWith("Summarized, but failed to read summary from DB: "
                                    "query summary: no such table: items"));
}

}  // namespace
}  // namespace zelvo::desktop
