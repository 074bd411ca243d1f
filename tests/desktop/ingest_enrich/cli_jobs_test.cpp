// The ingest and enrichment jobs of the toolbar: their runners' outcome
// texts against a stand-in script and, once, the real program, and their
// polls, which reload the tables and fill the status line.
#include "desktop/ingest_enrich/cli_jobs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "../console_database.hpp"
#include "../job_channels.hpp"
#include "../stand_in_cli.hpp"
#include "support/sandbox.hpp"

namespace zelvo::desktop {
namespace {

using ::testing::StartsWith;
using testing_support::ConsoleDatabase;
using testing_support::delivering;
using testing_support::disconnected;
using testing_support::error_of;
using testing_support::JobPollsTest;
using testing_support::locator;
using testing_support::StandInCli;
using testing_support::using_cli;
namespace fs = std::filesystem;

const UtcTime kNow = *parse_rfc3339("2030-06-01T12:00:00Z");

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

TEST_F(JobPollsTest, IngestSuccessReloadsTheTablesAndShowsItsText) {
  const auto item = base.add_item("https://a.example/1", "2025-01-01T00:00:00Z");
  base.add_ioc(item, "ip", "1.2.3.4");
  app.ingest.busy = app.ingest.overlay = true;
  app.ingest.error = "old";
  app.ingest.rx = delivering<TextOutcome>(" \u2714 Ingest completed");
  EXPECT_EQ(poll_ingest(app, kNow), PollResult::Message);
  EXPECT_EQ(app.status, StatusLine::success(" \u2714 Ingest completed"));
  EXPECT_EQ(app.ingest.error, std::nullopt);
  EXPECT_FALSE(app.ingest.busy || app.ingest.overlay);
  EXPECT_EQ(app.items.rows.size(), 1u);
  EXPECT_EQ(app.items.total, 1);
  EXPECT_EQ(app.iocs.rows.size(), 1u);
}

TEST_F(JobPollsTest, IngestFailureAndDisconnectGoToTheStatusLine) {
  app.ingest.rx = delivering<TextOutcome>(JobError{"CLI resolve error: x"});
  poll_ingest(app, kNow);
  EXPECT_EQ(app.status, StatusLine::failure("Ingest failed: CLI resolve error: x"));
  EXPECT_EQ(app.ingest.error, "CLI resolve error: x");
  app.ingest.busy = app.ingest.overlay = true;
  app.ingest.rx = disconnected<TextOutcome>();
  EXPECT_EQ(poll_ingest(app, kNow), PollResult::Closed);
  EXPECT_EQ(app.status, StatusLine::failure("Ingest worker disconnected"));
  EXPECT_EQ(app.ingest.error, "Ingest worker disconnected");
  EXPECT_FALSE(app.ingest.busy || app.ingest.overlay);
}

TEST_F(JobPollsTest, EnrichmentRecordsItsOutcomeAndKeepsItOverADisconnect) {
  app.enrich.busy = app.enrich.overlay = true;
  app.enrich.rx = delivering<TextOutcome>(JobError{"no key"});
  EXPECT_EQ(poll_enrich(app), PollResult::Message);
  EXPECT_EQ(app.status, StatusLine::failure("Enrich failed: no key"));
  EXPECT_EQ(app.enrich.last_outcome, TextOutcome(JobError{"no key"}));
  EXPECT_FALSE(app.enrich.busy || app.enrich.overlay);

  app.enrich.busy = app.enrich.overlay = true;
  app.enrich.rx = disconnected<TextOutcome>();
  poll_enrich(app);
  EXPECT_EQ(app.status,
            StatusLine::failure("Enrich failed: no key"));  // an outcome was already recorded
  EXPECT_FALSE(app.enrich.busy || app.enrich.overlay);

  app.enrich.last_outcome.reset();
  app.enrich.rx = disconnected<TextOutcome>();
  poll_enrich(app);
  EXPECT_EQ(app.status, StatusLine::failure("Enrich worker disconnected"));
  EXPECT_EQ(app.enrich.last_outcome, TextOutcome(JobError{"Enrich worker disconnected"}));
}

}  // namespace
}  // namespace zelvo::desktop
