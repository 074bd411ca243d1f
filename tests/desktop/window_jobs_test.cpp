// The runners of the summary, techniques and statistics jobs against the
// stand-in command-line program (success, failure, no output, read-back
// failures), the scan of the techniques child's output, and the read-backs on
// a seeded database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console_database.hpp"
#include "desktop/stats/stats_job.hpp"
#include "desktop/summary/summary_job.hpp"
#include "desktop/techniques/techniques_job.hpp"
#include "stand_in_cli.hpp"

namespace zelvo::desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::ConsoleDatabase;
using testing_support::locator;
using testing_support::StandInCli;
using testing_support::using_cli;
namespace fs = std::filesystem;

// No ZELVO_TI_CLI, and an executable in a folder without the program.
CliLocator locating_nothing(const fs::path& folder) { return locator({}, folder / "zelvo-ti-ui"); }

// Gives the success value of an outcome. On a JobError it records a non-fatal failure with the
// error text and returns a value-initialized Value, so the test goes on and the expectation that
// uses the value reports its own mismatch.
template <class Value>
Value value_of(const JobOutcome<Value>& outcome) {
  if (const auto* error = std::get_if<JobError>(&outcome)) {
    ADD_FAILURE() << "job failed: " << error->text;
    return {};
  }
  return std::get<Value>(outcome);
}

// The reverse of value_of: gives the JobError text. On success it records a failure and returns an
// empty string, which none of the expected messages here equals.
template <class Value>
std::string error_of(const JobOutcome<Value>& outcome) {
  if (const auto* error = std::get_if<JobError>(&outcome)) return error->text;
  ADD_FAILURE() << "job succeeded";
  return {};
}

// gtest builds a fresh fixture for each test, so every test starts from its own one-item database.
// The members initialize in declaration order, so the item is added before the canonical path is
// taken; that path is what the runners must hand to the program.
class WindowJobs : public ::testing::Test {
 protected:
  ConsoleDatabase base{"intel.db"};
  // The first item added, so the SQL given to the program addresses it as id 1 and the expected
  // arguments show it as "1".
  std::int64_t item = base.add_item("https://news.example/1", "2025-01-01T00:00:00Z");
  std::string database = fs::canonical(base.path()).string();

  // The statement has no WHERE clause, so every item gets the given summary, or none when the
  // optional is empty.
  void store_summary(std::optional<std::string> summary) {
    base.db().connection().prepare("UPDATE items SET summary = ?1").bind_all(summary).run();
  }
};

// ---- summary ----

TEST_F(WindowJobs, SummaryRunsTheProgramOnTheConsolesDatabaseAndReadsTheStoredText) {
  // The program, run as summarize-one, stores a summary with newlines and trailing spaces around
  // its text. The next expectation shows that the read-back returns it untrimmed.
  StandInCli cli({.sql = {{"summarize-one",
                           "UPDATE items SET summary = char(10) || 'First.' || char(10) || "
                           "'Second.  ' || char(10) WHERE id = 1;"}}});
  // The runner is given base.path(), but every expectation below compares against the canonical
  // path held in database.
  const auto outcome = run_summarize_one(base.path(), item, using_cli(cli.path()));
  EXPECT_EQ(value_of(outcome), "\nFirst.\nSecond.  \n");  // exactly as stored
  const auto runs = cli.runs();
  ASSERT_EQ(runs.size(), 1u);
  // The global --db comes before the subcommand, and the item id follows it in decimal.
  EXPECT_THAT(runs[0].args, ElementsAre("--db", database, "summarize-one", std::to_string(item)));
  EXPECT_EQ(runs[0].cwd, fs::path(database).parent_path().string());
  EXPECT_EQ(runs[0].env.at("ZELVO_TI_DB"), database);
}

// No summary, an empty one and a whitespace-only one all read as the same text, so a blank summary
// counts as absent.
TEST_F(WindowJobs, SummaryMissingOrBlankReadsNotAvailable) {
  StandInCli cli;
  for (const std::optional<std::string>& stored :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>(" \t\n ")}) {
    store_summary(stored);
    EXPECT_EQ(value_of(run_summarize_one(base.path(), item, using_cli(cli.path()))),
              "Summary not available.");
  }
  // The one-item database has no row 999, and a missing row reads the same as a missing summary
  // rather than as an error.
  EXPECT_EQ(value_of(run_summarize_one(base.path(), 999, using_cli(cli.path()))),
            "Summary not available.");
}

// The message names the subcommand and exit status, then gives stderr (with its own trailing
// newline) and stdout, each labelled.
TEST_F(WindowJobs, AFailedSummaryChildIsAnErrorWithItsStatusAndOutput) {
  StandInCli cli({.status = 1, .out = "partial", .err = "Error: item 5 not found\n"});
  EXPECT_EQ(error_of(run_summarize_one(base.path(), 5, using_cli(cli.path()))),
            "summarize-one failed (exit code: 1):\nstderr: Error: item 5 not found\n\nstdout: "
            "partial");
}

// Each stage has its own message: finding the program, checking that the database file exists,
// spawning the child, and reading the result back.
TEST_F(WindowJobs, SummaryLookupSpawnAndReadBackFailuresAreErrors) {
  EXPECT_THAT(
      error_of(run_summarize_one(base.path(), item, locating_nothing(base.folder().path()))),
      ::testing::StartsWith("CLI not found next to app: "));
  EXPECT_EQ(
      error_of(run_summarize_one(base.folder() / "gone.db", item, using_cli(StandInCli().path()))),
      "ZELVO_TI_DB='" + (base.folder() / "gone.db").string() + "' does not exist.");

  // A script written with mode 0644 cannot be executed, so the spawn fails; the pattern expects
  // its path followed by a reason in parentheses.
  const auto not_executable = base.folder().write("zelvo-ti", "#!/bin/sh\nexit 0\n");
  ::chmod(not_executable.c_str(), 0644);
  EXPECT_THAT(error_of(run_summarize_one(base.path(), item, using_cli(not_executable))),
              ::testing::MatchesRegex("spawn failed: .*zelvo-ti \\(.+\\)"));

  // The child exits with status 0 after dropping the table, so only the read-back fails, and the
  // message says the summarizing step itself finished.
  StandInCli dropping({.sql = {{"summarize-one", "DROP TABLE items;"}}});
  EXPECT_THAT(error_of(run_summarize_one(base.path(), item, using_cli(dropping.path()))),
              ::testing::StartsWith("Summarized, but failed to read summary from DB: "
                                    "query summary: no such table: items"));
}

// ---- techniques ----

TEST_F(WindowJobs, TechniquesAreReadBackSortedByIdWithTheirNames) {
  // Two rows belong to item 1 and one to item 2. The result holds only item 1's rows, ordered by
  // id, and the blank name leaves T1059.001 on its own. Once rows exist, the child's "Inserted 2
  // techniques" output is not used.
  StandInCli cli({.out = "Inserted 2 techniques\n",
                  .sql = {{"update-techniques",
                           "INSERT INTO item_techniques VALUES (1, 'T1566', 'Phishing');"
                           "INSERT INTO item_techniques VALUES (1, 'T1059.001', '  ');"
                           "INSERT INTO item_techniques VALUES (2, 'T1000', 'Other item');"}}});
  // Item 2 exists, so the extra row belongs to a real item other than the one asked for.
  base.add_item("https://news.example/2", std::nullopt);
  const auto outcome = update_item_techniques(base.path(), item, using_cli(cli.path()));
  EXPECT_THAT(value_of(outcome), ElementsAre("T1059.001", "T1566 Phishing"));
  ASSERT_EQ(cli.runs().size(), 1u);
  EXPECT_THAT(cli.runs()[0].args, ElementsAre("--db", database, "update-techniques", "1"));
  EXPECT_EQ(cli.runs()[0].env.at("ZELVO_TI_DB"), database);
}

// With no stored rows, the result comes from the child's stdout: carriage returns are dropped and
// repeated lines are kept. Output naming no technique, or no output at all, gives the single line
// "No techniques found".
TEST_F(WindowJobs, WithoutStoredTechniquesTheChildsOutputIsScanned) {
  StandInCli naming({.out = "T1566 Phishing\r\nT1566 Phishing\n"});
  EXPECT_THAT(value_of(update_item_techniques(base.path(), item, using_cli(naming.path()))),
              ElementsAre("T1566 Phishing", "T1566 Phishing"));
  StandInCli counting({.out = "Inserted 0 techniques\n"});
  EXPECT_THAT(value_of(update_item_techniques(base.path(), item, using_cli(counting.path()))),
              ElementsAre("No techniques found"));
  StandInCli silent;
  EXPECT_THAT(value_of(update_item_techniques(base.path(), item, using_cli(silent.path()))),
              ElementsAre("No techniques found"));
}

// These messages differ in form from the summary runner's: the status reads "exit: exit code: 1",
// and the lookup errors are prefixed with which path failed to resolve.
TEST_F(WindowJobs, TechniquesFailuresAreErrors) {
  StandInCli failing({.status = 1, .out = "o", .err = "Error: attack_map.yaml: missing\n"});
  EXPECT_EQ(error_of(update_item_techniques(base.path(), item, using_cli(failing.path()))),
            "update-techniques failed (exit: exit code: 1).\n--- stdout ---\no\n--- stderr "
            "---\nError: attack_map.yaml: missing\n");
  EXPECT_THAT(
      error_of(update_item_techniques(base.path(), item, locating_nothing(base.folder().path()))),
      ::testing::StartsWith("Failed to resolve CLI path: CLI not found next to app: "));
  EXPECT_THAT(
      error_of(update_item_techniques(base.folder() / "gone.db", item, using_cli(failing.path()))),
      ::testing::StartsWith("Failed to resolve DB path: ZELVO_TI_DB='"));
  // A read-back that fails is an error, not "No techniques found".
  StandInCli dropping(
      {.out = "T1566 Phishing\n", .sql = {{"update-techniques", "DROP TABLE item_techniques;"}}});
  EXPECT_EQ(error_of(update_item_techniques(base.path(), item, using_cli(dropping.path()))),
            "Mapped, but failed to read techniques from DB: query techniques: no such table: "
            "item_techniques");
}

// PrintTo makes gtest print only the case name when a case fails.
struct OutputCase {
  const char* name;
  const char* output;
  std::vector<std::string> lines;
  friend void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }
};

class TechniquesInOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(TechniquesInOutput, FindsOneTechniquePerLine) {
  EXPECT_EQ(techniques_in_output(GetParam().output), GetParam().lines);
}

// Each kept line is the first id on the line, then a space and the trimmed rest, if any. An id
// needs T plus exactly four digits, with an optional dot and three more digits. So "T1059.01 x"
// keeps T1059 as its id and ".01 x" as the rest, while "T12345" and lowercase "t" match nothing.
// Text before the id is dropped, as "found T1105" shows.
INSTANTIATE_TEST_SUITE_P(
    Lines, TechniquesInOutput,
    ::testing::Values(
        OutputCase{"IdAndName", "  T1566   Phishing  \n", {"T1566 Phishing"}},
        OutputCase{"SubTechniqueWithDash", "T1059.001 - PowerShell", {"T1059.001 - PowerShell"}},
        OutputCase{"IdAlone", "found T1105\n\n", {"T1105"}},
        OutputCase{"FiveDigitsNoMatch", "T12345 nothing\nt1566 lower\n", {}},
        OutputCase{"FirstMatchOfALine", "T1003 and T1078\n", {"T1003 and T1078"}},
        OutputCase{"CarriageReturns", "T1071\r\nT1071 Web\r\n", {"T1071", "T1071 Web"}},
        OutputCase{"ShortSubTechniqueStopsAtTheId", "T1059.01 x", {"T1059 .01 x"}},
        OutputCase{"NoTechniques", "Inserted 0 techniques\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- statistics ----

TEST_F(WindowJobs, StatsGivesTheReportAsPrintedWithTheWindowsSettings) {
  // The report keeps its leading "==" line and trailing blank line. The child's "warning" on
  // stderr does not turn the run into a failure.
  const std::string report = "== Stats (last 30 days) ==\n  items   3\n\n";
  StandInCli cli({.out = report, .err = "warning\n"});
  ::testing::internal::CaptureStderr();
  const auto outcome = run_stats(base.path(), 30, true, using_cli(cli.path()));
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(value_of(outcome), report);
  ASSERT_EQ(cli.runs().size(), 1u);
  // The day count of 30 becomes "--days 30", and true adds "--include-junk".
  EXPECT_THAT(cli.runs()[0].args,
              ElementsAre("--db", database, "stats", "--days", "30", "--include-junk"));
  EXPECT_EQ(cli.runs()[0].env.at("ZELVO_TI_DB"), database);
  EXPECT_THAT(diagnostics, HasSubstr("[stats] exe=" + fs::canonical(cli.path()).string() +
                                     " cwd=" + fs::path(database).parent_path().string() +
                                     " db=" + database + "\n"));
}

TEST_F(WindowJobs, StatsWithoutOutputIsAnEmptyReportAndAFailureCarriesBothStreams) {
  StandInCli silent;
  // A run with no output is a success with an empty report, and false leaves out --include-junk.
  EXPECT_EQ(value_of(run_stats(base.path(), 14, false, using_cli(silent.path()))), "");
  EXPECT_THAT(silent.runs().at(0).args, ElementsAre("--db", database, "stats", "--days", "14"));

  // The byte 0xff is not valid UTF-8. The expected message shows it replaced by U+FFFD, written as
  // EF BF BD, after stderr and a blank line.
  StandInCli failing({.status = 2, .out = "half\xff", .err = "error: bad --days\n"});
  EXPECT_EQ(error_of(run_stats(base.path(), 14, false, using_cli(failing.path()))),
            "Stats failed (exit exit code: 2): error: bad --days\n\nstdout: half\xef\xbf\xbd");
  // The stats runner passes the lookup failure on without the prefix that the techniques runner
  // adds.
  EXPECT_THAT(error_of(run_stats(base.path(), 14, false, locating_nothing(base.folder().path()))),
              ::testing::StartsWith("CLI not found next to app: "));
}

}  // namespace
}  // namespace zelvo::desktop
