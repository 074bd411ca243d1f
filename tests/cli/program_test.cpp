// The built zelvo-ti run as a user runs it: exit statuses and where each text goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_model.hpp"
#include "support/sandbox.hpp"

namespace zelvo::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using zelvo::test::Sandbox;

std::vector<std::string> listed_subcommands(const std::string& help) {
  std::vector<std::string> names;
  std::istringstream lines(help.substr(help.find("Subcommands:")));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line) && line.starts_with("  ")) {
    names.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return names;
}

class Program : public ::testing::Test {
 protected:
  Sandbox box;
};

TEST_F(Program, WithoutArgumentsPrintsHelpOnStandardErrorAndExits2) {
  const auto run = box.run({});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, HasSubstr("Usage: zelvo-ti"));
  EXPECT_THAT(run.err, HasSubstr("Subcommands:"));
}

TEST_F(Program, VersionExits0) {
  const auto run = box.run({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "zelvo-ti v1.3\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(Program, HelpListsThe35SubcommandsInOrder) {
  const auto run = box.run({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  auto names = listed_subcommands(run.out);
  ASSERT_EQ(names.size(), 36u);
  EXPECT_EQ(names.back(), "help");
  names.pop_back();
  EXPECT_EQ(names, std::vector<std::string>(kSubcommandNames.begin(), kSubcommandNames.end()));
}

TEST_F(Program, UsageErrorsExit2) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"frobnicate"}, {"stats", "--db", "x.db"}, {"--db", "x.db"}}) {
    const auto run = box.run(args);
    EXPECT_EQ(run.status, 2) << args.front();
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, StartsWith("error: "));
  }
}

TEST_F(Program, TaxiiIngestTakesItsDatabaseFromTheEnvironmentOnly) {
  // A closed local port: the run never reaches a real server.
  const std::vector<std::string> args = {"taxii-ingest", "--server", "http://127.0.0.1:9/taxii/"};
  EXPECT_EQ(box.run(args).status, 2);
  // A .env file is read only after parsing, so it cannot supply the path.
  box.write_file(".env", "ZELVO_TI_DB=from-dotenv.db\n");
  EXPECT_EQ(box.run(args).status, 2);
  box.set_env("ZELVO_TI_DB", "from-env.db");
  EXPECT_NE(box.run(args).status, 2);
}

TEST_F(Program, FailedRunPrintsOneErrorLineAndExits1) {
  // No feed list anywhere: the run cannot succeed.
  const auto run = box.run({"ingest"});
  EXPECT_EQ(run.status, 1);
  const auto lines = run.err_lines();
  int error_lines = 0;
  for (const auto& line : lines) error_lines += line.starts_with("Error: ") ? 1 : 0;
  EXPECT_EQ(error_lines, 1) << run.err;
  ASSERT_FALSE(lines.empty());
}

}  // namespace
}  // namespace zelvo::cli
