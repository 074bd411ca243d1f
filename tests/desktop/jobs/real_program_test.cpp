// The subcommands and options the console runs exist in the real command-line
// program: each job's own run function is pointed at the built zelvo-ti, and
// the two that would reach the network are asked for their help instead.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "../console_database.hpp"
#include "../stand_in_cli.hpp"
#include "desktop/ingest_enrich/cli_jobs.hpp"
#include "desktop/jobs/cli_runner.hpp"
#include "desktop/stats/stats_job.hpp"
#include "desktop/summary/summary_job.hpp"
#include "desktop/techniques/techniques_job.hpp"
#include "support/process.hpp"

namespace zelvo::desktop {
namespace {

using testing_support::ConsoleDatabase;
using testing_support::using_cli;

template <class Value>
std::string failure_of(const JobOutcome<Value>& outcome) {
  const auto* error = std::get_if<JobError>(&outcome);
  return error ? error->text : std::string();
}

TEST(RealProgram, RunsEveryJobTheConsoleStarts) {
  ConsoleDatabase database;
  const auto item = database.add_item("https://blog.example/post", "2026-12-01T00:00:00Z",
                                      std::nullopt, "A report",
                                      "The actor used PowerShell to run the loader. "
                                      "It then moved laterally over remote services.");
  const CliLocator real = using_cli(ZELVO_TI_BINARY);

  for (const bool include_junk : {false, true}) {
    EXPECT_EQ(failure_of(run_stats(database.path(), 7, include_junk, real)), "")
        << "include_junk=" << include_junk;
  }
  EXPECT_EQ(failure_of(run_summarize_one(database.path(), item, real)), "");
  EXPECT_EQ(failure_of(update_item_techniques(database.path(), item, real)), "");
}

TEST(RealProgram, KnowsTheSubcommandsThatWouldReachTheNetwork) {
  for (const char* name :
       {subcommand::kIngestYesterday, subcommand::kEnrich, subcommand::kExportStix,
        subcommand::kSummarizeOne, subcommand::kUpdateTechniques, subcommand::kStats}) {
    const test::RunResult run =
        test::run_process({.program = ZELVO_TI_BINARY, .args = {name, "--help"}});
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    EXPECT_NE(run.out.find(name), std::string::npos) << name << ": " << run.out;
  }
}

}  // namespace
}  // namespace zelvo::desktop
