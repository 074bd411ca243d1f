// The console's child runs of zelvo-ti: finding the program and the
// database, the run itself (arguments, working folder, environment, captured
// output, exit status) and the ingest and enrichment runners' outcome texts,
// against a stand-in script and, once, the real program.
#include "desktop/jobs/cli_runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>

#include "../console_database.hpp"
#include "../stand_in_cli.hpp"
#include "desktop/ingest_enrich/cli_jobs.hpp"
#include "support/sandbox.hpp"

namespace zelvo::desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::ConsoleDatabase;
using testing_support::locator;
using testing_support::StandInBehaviour;
using testing_support::StandInCli;
using testing_support::using_cli;
namespace fs = std::filesystem;

template <class T>
std::string error_of(const JobOutcome<T>& outcome) {
  if (const auto* error = std::get_if<JobError>(&outcome)) return error->text;
  return "(no error)";
}

std::string error_of(const TextOutcome& outcome) {
  if (const auto* error = std::get_if<JobError>(&outcome)) return error->text;
  return "(success: " + std::get<std::string>(outcome) + ")";
}

TEST(ResolveCliPath, TheVariableMustNameSomethingAndIsMadeCanonical) {
  StandInCli cli;
  const auto indirect = cli.folder() / "sub" / ".." / "zelvo-ti";
  fs::create_directories(cli.folder() / "sub");
  EXPECT_EQ(std::get<fs::path>(resolve_cli_path(locator({{"ZELVO_TI_CLI", indirect.string()}}))),
            fs::canonical(cli.path()));
  // A bare name is never looked up on the search path: "sh" is no file here.
  EXPECT_EQ(error_of(resolve_cli_path(locator({{"ZELVO_TI_CLI", "sh"}}))),
            "ZELVO_TI_CLI missing: sh");
  EXPECT_EQ(error_of(resolve_cli_path(locator({{"ZELVO_TI_CLI", "/no/such/zelvo-ti"}}))),
            "ZELVO_TI_CLI missing: /no/such/zelvo-ti");
  EXPECT_EQ(error_of(resolve_cli_path(locator({{"ZELVO_TI_CLI", ""}}))), "ZELVO_TI_CLI missing: ");
}

TEST(ResolveCliPath, WithoutTheVariableTheProgramBesideTheConsole) {
  StandInCli cli;
  const auto console = cli.folder() / "zelvo-ti-ui";
  EXPECT_EQ(std::get<fs::path>(resolve_cli_path(locator({}, console))), fs::canonical(cli.path()));
  // Invalid UTF-8 counts as not set.
  EXPECT_EQ(std::get<fs::path>(resolve_cli_path(locator({{"ZELVO_TI_CLI", "x\xff"}}, console))),
            fs::canonical(cli.path()));

  zelvo::testing::TempFolder empty;
  const auto lonely = empty / "zelvo-ti-ui";
  EXPECT_EQ(error_of(resolve_cli_path(locator({}, lonely))),
            "CLI not found next to app: " + (empty / "zelvo-ti").string() +
                " (or set ZELVO_TI_CLI to full path)");
  EXPECT_THAT(error_of(resolve_cli_path(locator({}, std::nullopt))),
              StartsWith("current_exe failed: "));
}

TEST(ResolveDbPath, TheConsolesDatabaseMustExistAndIsMadeAbsolute) {
  ConsoleDatabase base("intel.db");
  const auto relative = fs::relative(base.path());
  EXPECT_EQ(std::get<fs::path>(resolve_db_path(relative)), fs::canonical(base.path()));
  EXPECT_EQ(error_of(resolve_db_path(base.folder() / "gone.db")),
            "ZELVO_TI_DB='" + (base.folder() / "gone.db").string() + "' does not exist.");
  EXPECT_EQ(error_of(resolve_db_path("")), "ZELVO_TI_DB='' does not exist.");
}

struct StatusCase {
  int status;
  const char* text;
};

class ExitStatusText : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatusText, IsDecimalUnlessTheHighestBitIsSet) {
  EXPECT_EQ(exit_status_text(GetParam().status), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ExitStatusText,
    ::testing::Values(StatusCase{0, "exit code: 0"}, StatusCase{1, "exit code: 1"},
                      StatusCase{137, "exit code: 137"},
                      StatusCase{static_cast<int>(0xC0000005u), "exit code: 0xc0000005"},
                      StatusCase{-1, "exit code: 0xffffffff"}));

TEST(CliRun, GetsTheAbsoluteDatabaseBeforeItsSubcommandInTheDatabasesFolder) {
  StandInCli cli({.out = "fine\n"});
  ConsoleDatabase base("intel.db");
  const auto outcome = run_ingest_yesterday(fs::relative(base.path()), using_cli(cli.path()));
  EXPECT_EQ(outcome, TextOutcome(std::string(" \u2714 Ingest completed")));

  const auto runs = cli.runs();
  ASSERT_EQ(runs.size(), 1u);
  const auto database = fs::canonical(base.path());
  EXPECT_THAT(runs[0].args, ElementsAre("--db", database.string(), "ingest-yesterday-only"));
  EXPECT_EQ(runs[0].cwd, database.parent_path().string());
  // The environment is this process's, with nothing added.
  EXPECT_EQ(runs[0].env.at("PATH"), std::getenv("PATH"));
  EXPECT_EQ(runs[0].env.count("ZELVO_TI_DB"), std::getenv("ZELVO_TI_DB") ? 1u : 0u);
}

TEST(CliRun, TheDatabaseReachesTheChildsEnvironmentWhenAsked) {
  StandInCli cli;
  ConsoleDatabase base;
  const auto run = run_cli({.target = {cli.path(), base.path()},
                            .args = {"summarize-one", "7"},
                            .database_in_env = true});
  ASSERT_TRUE(std::holds_alternative<platform::ChildResult>(run));
  EXPECT_EQ(std::get<platform::ChildResult>(run).status, 0);
  ASSERT_EQ(cli.runs().size(), 1u);
  EXPECT_THAT(cli.runs()[0].args, ElementsAre("--db", base.path().string(), "summarize-one", "7"));
  EXPECT_EQ(cli.runs()[0].env.at("ZELVO_TI_DB"), base.path().string());
  // A program that cannot be started is a reason, not an exception.
  const auto missing = run_cli({.target = {base.folder() / "no-such-program", base.path()},
                                .args = {"stats"}});
  ASSERT_TRUE(std::holds_alternative<NotStarted>(missing));
  EXPECT_FALSE(std::get<NotStarted>(missing).reason.empty());
}

TEST(CliJobs, AFailedChildShowsItsStatusAndBothOutputsWhole) {
  StandInCli cli({.status = 1, .out = "partial\xff\n", .err = "Error: no feeds\n  caused by x\n"});
  ConsoleDatabase base;
  EXPECT_EQ(error_of(run_ingest_yesterday(base.path(), using_cli(cli.path()))),
            "Ingest failed (exit exit code: 1): stdout: partial\uFFFD\n"
            "\nstderr: Error: no feeds\n  caused by x\n");
  EXPECT_EQ(error_of(run_enrich_iocs(base.path(), using_cli(cli.path()))),
            "Enrichment failed (exit exit code: 1): stdout: partial\uFFFD\n"
            "\nstderr: Error: no feeds\n  caused by x\n");
  EXPECT_EQ(run_enrich_iocs(base.path(), using_cli(StandInCli().path())),
            TextOutcome(std::string("Enrichment completed")));
}

// An enrichment that exits 0 reads its standard error: lookups that failed
// while nothing was stored make a failure with their count; stored rows keep
// the completion, with the count added.
TEST(CliJobs, AnEnrichmentWhoseLookupsFailedSaysSo) {
  const std::string failures =
      "Enrich failed for (ip 192.0.2.1), src#0: http status 401\r\n"
      "[!] Enrich failed for (ip 192.0.2.1), src#1: timed out\n"
      "note: pacing\n"
      "Enrich failed for (md5 d41d8cd98f00b204e9800998ecf8427e), src#0: http status 401\n";
  const std::string store =
      "INSERT INTO ioc_enrichment (ioc, ioc_type, vt_hits, enriched_at) "
      "VALUES ('192.0.2.9', 'ip', 3, '2025-03-03T00:00:00Z');";
  ConsoleDatabase base;
  EXPECT_EQ(error_of(run_enrich_iocs(base.path(), using_cli(StandInCli({.err = failures}).path()))),
            "3 lookups failed for 2 IOCs and nothing was stored (first: Enrich failed for (ip "
            "192.0.2.1), src#0: http status 401)");
  const StandInCli stored({.err = failures, .sql = {{"enrich-iocs", store}}});
  EXPECT_EQ(run_enrich_iocs(base.path(), using_cli(stored.path())),
            TextOutcome(std::string("Enrichment completed; 3 lookups failed for 2 IOCs")));
  // Other lines on standard error change nothing.
  EXPECT_EQ(run_enrich_iocs(base.path(), using_cli(StandInCli({.err = "note\n"}).path())),
            TextOutcome(std::string("Enrichment completed")));
}

TEST(CliJobs, EachCheckFailsWithItsOwnTextBeforeAnythingRuns) {
  StandInCli cli;
  ConsoleDatabase base;
  const auto missing = base.folder() / "missing.db";
  EXPECT_EQ(error_of(run_ingest_yesterday(base.path(), locator({{"ZELVO_TI_CLI", "/no/cli"}}))),
            "CLI resolve error: ZELVO_TI_CLI missing: /no/cli");
  EXPECT_EQ(error_of(run_ingest_yesterday(missing, using_cli(cli.path()))),
            "ZELVO_TI_DB='" + missing.string() + "' does not exist.");
  // A folder exists but is no database file.
  const auto folder = fs::canonical(base.folder().path());
  EXPECT_THAT(error_of(run_enrich_iocs(folder, using_cli(cli.path()))),
              StartsWith("Failed to open DB '" + folder.string() + "': "));
  EXPECT_TRUE(cli.runs().empty());
}

TEST(CliJobs, AProgramThatCannotBeStartedIsASpawnFailure) {
  ConsoleDatabase base;
  const auto not_executable = base.folder().write("zelvo-ti", "#!/bin/sh\nexit 0\n");
  ::chmod(not_executable.c_str(), 0644);
  const auto database = fs::canonical(base.path());
  EXPECT_EQ(error_of(run_ingest_yesterday(base.path(), using_cli(not_executable))),
            "Spawn failed for '" + fs::canonical(not_executable).string() +
                "': Permission denied (cwd: " + database.parent_path().string() + ")");
}

TEST(CliJobs, TheRealProgramWorksOnTheNamedDatabaseNotOnTiDb) {
  zelvo::test::Sandbox box;  // the built zelvo-ti, without a config folder
  ConsoleDatabase base("intel.db");
  base.folder().write("feeds.yaml", "feeds: []\n");
  base.folder().write("attack_map.yaml", "[]\n");
  const auto outcome = run_ingest_yesterday(base.path(), using_cli(box.program()));
  EXPECT_EQ(outcome, TextOutcome(std::string(kIngestCompleted))) << error_of(outcome);
  EXPECT_FALSE(fs::exists(base.folder() / "ti.db"));
}

}  // namespace
}  // namespace zelvo::desktop
