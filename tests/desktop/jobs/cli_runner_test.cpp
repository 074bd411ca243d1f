// The console's child runs of zelvo-ti: finding the program and the
// database, the run itself (arguments, working folder, environment, captured
// output, exit status), against a stand-in script.
#include "desktop/jobs/cli_runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "../console_database.hpp"
#include "../job_channels.hpp"
#include "../stand_in_cli.hpp"
#include "desktop/ingest_enrich/cli_jobs.hpp"

namespace zelvo::desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing_support::ConsoleDatabase;
using testing_support::error_of;
using testing_support::locator;
using testing_support::StandInCli;
using testing_support::using_cli;
namespace fs = std::filesystem;

// The path through "sub/.." resolves to the same file and is returned in canonical form.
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
  // An empty value is reported as missing, with nothing after the colon.
  EXPECT_EQ(error_of(resolve_cli_path(locator({{"ZELVO_TI_CLI", ""}}))), "ZELVO_TI_CLI missing: ");
}

// Without the variable, the program is looked for as "zelvo-ti" in the console executable's
// folder.
TEST(ResolveCliPath, WithoutTheVariableTheProgramBesideTheConsole) {
  StandInCli cli;
  const auto console = cli.folder() / "zelvo-ti-ui";
  EXPECT_EQ(std::get<fs::path>(resolve_cli_path(locator({}, console))), fs::canonical(cli.path()));
  // Invalid UTF-8 counts as not set.
  EXPECT_EQ(std::get<fs::path>(resolve_cli_path(locator({{"ZELVO_TI_CLI", "x\xff"}}, console))),
            fs::canonical(cli.path()));

  // An empty folder holds no such program, so the error names the expected path and points to the
  // variable.
  zelvo::testing::TempFolder empty;
  const auto lonely = empty / "zelvo-ti-ui";
  EXPECT_EQ(error_of(resolve_cli_path(locator({}, lonely))),
            "CLI not found next to app: " + (empty / "zelvo-ti").string() +
                " (or set ZELVO_TI_CLI to full path)");
  // When the console's own path cannot be found, the text begins "current_exe failed: ".
  EXPECT_THAT(error_of(resolve_cli_path(locator({}, std::nullopt))),
              StartsWith("current_exe failed: "));
}

// A relative path that exists comes back canonical. A missing path, including the empty one, is
// quoted in the error.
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

// Statuses 0, 1 and 137 print in decimal. When the highest bit of 32 is set, the status prints as
// eight lowercase hex digits: -1 taken as unsigned 32 bits is 0xffffffff.
TEST_P(ExitStatusText, IsDecimalUnlessTheHighestBitIsSet) {
  EXPECT_EQ(exit_status_text(GetParam().status), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ExitStatusText,
    ::testing::Values(StatusCase{0, "exit code: 0"}, StatusCase{1, "exit code: 1"},
                      StatusCase{137, "exit code: 137"},
                      StatusCase{static_cast<int>(0xC0000005u), "exit code: 0xc0000005"},
                      StatusCase{-1, "exit code: 0xffffffff"}));

// The relative database path reaches the child as the canonical absolute path, between "--db" and
// the subcommand. The child's working folder is the database's folder. The outcome is the fixed
// completion text, not the child's "fine".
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
  // ZELVO_TI_DB reaches the child only when this process already has it.
  EXPECT_EQ(runs[0].env.count("ZELVO_TI_DB"), std::getenv("ZELVO_TI_DB") ? 1u : 0u);
}

// A link in the database's path, of the file or of a folder, reaches the
// child as the link, so zelvo-ti applies its own rule to it; a relative path
// is made absolute from the working folder.
TEST(CliRun, ALinkInTheDatabasePathReachesTheChildAsTheLink) {
  StandInCli cli({.out = "fine\n"});
  ConsoleDatabase base("intel.db");
  zelvo::testing::TempFolder links;
  fs::create_symlink(base.path(), links / "ti.db");
  fs::create_directory_symlink(base.folder().path(), links / "shared");
  // The third path is relative to the current folder and leads through the link. It reaches the
  // child as the absolute link path, not as the link's target.
  const fs::path given[] = {links / "ti.db", links / "shared" / "intel.db",
                            (links / "ti.db").lexically_relative(fs::current_path())};
  const fs::path expected[] = {links / "ti.db", links / "shared" / "intel.db", links / "ti.db"};
  for (const auto& path : given) {
    EXPECT_EQ(run_ingest_yesterday(path, using_cli(cli.path())),
              TextOutcome(std::string(" \u2714 Ingest completed")));
  }
  const auto runs = cli.runs();
  ASSERT_EQ(runs.size(), 3u);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_THAT(runs[i].args, ElementsAre("--db", expected[i].string(), "ingest-yesterday-only"));
    // The working folder is compared by equivalence, so a resolved form of the link's folder also
    // passes.
    EXPECT_TRUE(fs::equivalent(runs[i].cwd, expected[i].parent_path())) << runs[i].cwd;
  }
}

TEST(CliRun, TheDatabaseReachesTheChildsEnvironmentWhenAsked) {
  StandInCli cli;
  ConsoleDatabase base;
  // With database_in_env, ZELVO_TI_DB is set to the database path, and "--db" still comes first in
  // the arguments.
  const auto run = run_cli({.target = {cli.path(), base.path()},
                            .args = {"summarize-one", "7"},
                            .database_in_env = true});
  ASSERT_TRUE(std::holds_alternative<platform::ChildResult>(run));
  EXPECT_EQ(std::get<platform::ChildResult>(run).status, 0);
  ASSERT_EQ(cli.runs().size(), 1u);
  EXPECT_THAT(cli.runs()[0].args, ElementsAre("--db", base.path().string(), "summarize-one", "7"));
  EXPECT_EQ(cli.runs()[0].env.at("ZELVO_TI_DB"), base.path().string());
  // A program that cannot be started is a reason, not an exception.
  const auto missing =
      run_cli({.target = {base.folder() / "no-such-program", base.path()}, .args = {"stats"}});
  // A missing program comes back as NotStarted with a reason, not as a child result.
  ASSERT_TRUE(std::holds_alternative<NotStarted>(missing));
  EXPECT_FALSE(std::get<NotStarted>(missing).reason.empty());
}

}  // namespace
}  // namespace zelvo::desktop
