// The ingest and enrichment jobs of the toolbar: their runners' outcome
// texts against a stand-in script and, once, the real program, and their
// polls, which reload the tables and fill the status line.
#include "desktop/ingest_enrich/cli_jobs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../console_database.hpp"
#include "../job_channels.hpp"
#include "../stand_in_cli.hpp"
#include "support/http_server.hpp"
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
using testing_support::StandInBehaviour;
using testing_support::StandInCli;
using testing_support::using_cli;
namespace fs = std::filesystem;

// This fixed UTC time is handed to the ingest polls, so their results do not depend on the wall
// clock.
const UtcTime kNow = *parse_rfc3339("2030-06-01T12:00:00Z");

// The invalid byte in standard output comes back as U+FFFD. Both streams follow the exit status
// text in full, trailing newlines included. With the default StandInCli (exit 0, no output),
// enrichment gives its plain completion text.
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

// An enrichment's outcome comes from what it says it stored (its summary
// line), its failed lookups from its standard error; rows another connection
// commits meanwhile change nothing.
TEST(CliJobs, AnEnrichmentIsJudgedByWhatItReportsStored) {
  // Three lines name "Enrich failed for"; the CRLF ending and the "[!]" prefix do not stop either
  // from counting. They name two distinct IOCs, which gives "3 lookups failed for 2 IOCs". The
  // line without "done:" is not a failure.
  const std::string failures =
      "Enrich failed for (ip 192.0.2.1), src#0: http status 401\r\n"
      "[!] Enrich failed for (ip 192.0.2.1), src#1: timed out\n"
      "[enrich] looked up 1 of 2 IOCs; stored 0, failed lookups 2\n"
      "Enrich failed for (md5 d41d8cd98f00b204e9800998ecf8427e), src#0: http status 401\n";
  // The first failure line, quoted without its CR, is appended to each failure text.
  const std::string first = "(first: Enrich failed for (ip 192.0.2.1), src#0: http status 401)";
  // The summary always reports three failed lookups, matching the three failure lines in standard
  // error.
  const auto summary = [](int looked_up, int stored) {
    return "[enrich] done: looked up " + std::to_string(looked_up) + " of 2 IOCs; stored " +
           std::to_string(stored) + ", failed lookups 3\n";
  };
  const std::string other_commit =
      "INSERT INTO items (source, source_url, item_url) VALUES ('s', 'https://s.example', "
      "'https://news.example/other');";
  struct Case {
    const char* name;
    StandInBehaviour child;
    TextOutcome outcome;
  };
  // Exit status 1 and exit status 0 give the same outcome for the same output, so only the
  // reported counts decide. Stored 0 with some IOCs looked up is a failure. Stored 1 completes,
  // with the failures noted. Looked up 0 of 0 completes. Without a summary line, failure lines
  // alone are enough to fail.
  const std::vector<Case> cases = {
      {"nothing stored, exit 1",
       {.status = 1, .out = summary(2, 0), .err = failures},
       JobError{"3 lookups failed for 2 IOCs and nothing was stored " + first}},
      {"nothing stored, exit 0",
       {.out = summary(2, 0), .err = failures},
       JobError{"3 lookups failed for 2 IOCs and nothing was stored " + first}},
      {"nothing stored, nothing failed",
       {.status = 1, .out = "[enrich] done: looked up 1 of 1 IOCs; stored 0, failed lookups 0\n"},
       JobError{"1 IOC looked up and nothing was stored"}},
      {"one stored",
       {.out = summary(2, 1), .err = failures},
       std::string("Enrichment completed; 3 lookups failed for 2 IOCs")},
      {"nothing to look up",
       {.out = "[enrich] done: looked up 0 of 0 IOCs; stored 0, failed lookups 0\n"},
       std::string("Enrichment completed")},
      {"no summary, failed lookups",
       {.err = failures},
       JobError{"3 lookups failed for 2 IOCs and no stored result was reported " + first}},
      {"no summary, other lines", {.err = "note\n"}, std::string("Enrichment completed")},
  };
  ConsoleDatabase base;
  for (const auto& [name, child, outcome] : cases) {
    SCOPED_TRACE(name);
    StandInBehaviour committing = child;
    // Every case also commits an unrelated item through another connection during enrich-iocs.
    // Because each expected outcome still holds, the outcome is not judged by row counts in the
    // database.
    committing.sql = {{"enrich-iocs", other_commit}};
    EXPECT_EQ(run_enrich_iocs(base.path(), using_cli(StandInCli(committing).path())), outcome);
  }
}

// The first well-formed summary line gives the report (12 and 3), even when it ends in CRLF. Each
// refused line differs in one way: there is no line at all, "done:" is missing, a space leads, a
// count is a word, or a count is negative.
TEST(CliJobs, TheEnrichmentSummaryLineIsReadStrictly) {
  EXPECT_EQ(enrichment_report("x\n[enrich] done: looked up 12 of 70 IOCs; stored 3, failed "
                              "lookups 9\r\n[enrich] done: looked up 1 of 1 IOCs; stored 1\n"),
            (EnrichmentReport{.looked_up = 12, .stored = 3}));
  for (const char* out : {"", "[enrich] looked up 1 of 2 IOCs; stored 0, failed lookups 0\n",
                          " [enrich] done: looked up 1 of 2 IOCs; stored 0\n",
                          "[enrich] done: looked up one of 2 IOCs; stored 0\n",
                          "[enrich] done: looked up 1 of 2 IOCs; stored -1\n"}) {
    EXPECT_EQ(enrichment_report(out), std::nullopt) << out;
  }
}

// The real program (its test variant) against local VirusTotal and URLhaus
// stand-ins, started through a script that first commits a row of its own on
// another connection: every lookup failing ends in the failure line, one
// stored answer in the completion.
TEST(CliJobs, TheRealEnrichmentFailsWhenEveryLookupFailsWhateverElseCommits) {
  zelvo::test::Sandbox box;
  box.use_test_variant();
  zelvo::test::HttpServer vt;
  zelvo::test::HttpServer urlhaus;
  // Both services answer 500, so the single IOC's two lookups fail and nothing is stored.
  vt.answer("/api/v3/ip_addresses/192.0.2.1", {.status = 500});
  urlhaus.answer("/v1/host/", {.status = 500});
  ConsoleDatabase base("intel.db");
  base.add_ioc(base.add_item("https://news.example/0", "2025-01-01T00:00:00Z"), "ip", "192.0.2.1");
  base.folder().write("feeds.yaml", "feeds: []\n");
  base.folder().write("attack_map.yaml", "[]\n");
  // "$2" is the database path, because the child's arguments start "--db <path>". The random()
  // suffix gives each run's row a new item_url, so the insert can run on both runs.
  std::string text =
      "#!/bin/sh\n"
      "sqlite3 -cmd '.timeout 5000' \"$2\" \"INSERT INTO items (source, source_url, item_url) "
      "VALUES ('s', 'https://s.example', 'https://news.example/other-'||random());\"\n"
      "export VT_API_KEY=vt-key URLHAUS_AUTH_KEY=uh-key ZELVO_TEST_ENRICH_PACE_MS=0\n";
  text += "export ZELVO_TEST_VT_API_BASE='" + vt.url("") + "'\n";
  text += "export URLHAUS_BASE='" + urlhaus.url("") + "'\n";
  // exec hands the shell's process to the program, so its output and exit status are the job's.
  text += "exec '" + box.program().string() + "' \"$@\"\n";
  const auto script = base.folder().write("zelvo-ti", text);
  ::chmod(script.c_str(), 0755);

  const auto failed = error_of(run_enrich_iocs(base.path(), using_cli(script)));
  // The text the program itself writes names the source, such as "(VirusTotal)", after the source
  // number.
  EXPECT_THAT(failed, StartsWith("2 lookups failed for 1 IOC and nothing was stored (first: "
                                 "Enrich failed for (ip 192.0.2.1), src#0 (VirusTotal): "));

  // VirusTotal now answers while URLhaus still fails. One lookup stores a result and one fails, so
  // the run completes with one failure noted.
  vt.answer("/api/v3/ip_addresses/192.0.2.1",
            {.body = R"({"data": {"attributes": {"last_analysis_stats": {"malicious": 2}}}})"});
  EXPECT_EQ(run_enrich_iocs(base.path(), using_cli(script)),
            TextOutcome(std::string("Enrichment completed; 1 lookup failed for 1 IOC")));
}

// The checks fail in this order: the program is resolved, then the database's existence is
// checked, then the database is opened. The empty run list shows that no check reached a child.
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
  // A folder passes the existence check but fails when opened.
  EXPECT_THAT(error_of(run_enrich_iocs(folder, using_cli(cli.path()))),
              StartsWith("Failed to open DB '" + folder.string() + "': "));
  EXPECT_TRUE(cli.runs().empty());
}

TEST(CliJobs, AProgramThatCannotBeStartedIsASpawnFailure) {
  ConsoleDatabase base;
  // Mode 0644 leaves the script unexecutable.
  const auto not_executable = base.folder().write("zelvo-ti", "#!/bin/sh\nexit 0\n");
  ::chmod(not_executable.c_str(), 0644);
  const auto database = fs::canonical(base.path());
  // The spawn error holds the program's canonical path, the system's error text and the working
  // folder, which is the database's folder.
  EXPECT_EQ(error_of(run_ingest_yesterday(base.path(), using_cli(not_executable))),
            "Spawn failed for '" + fs::canonical(not_executable).string() +
                "': Permission denied (cwd: " + database.parent_path().string() + ")");
}

// With empty feed and map files the program ingests nothing and completes. No ti.db appears beside
// the database, which shows that --db was followed.
TEST(CliJobs, TheRealProgramWorksOnTheNamedDatabaseNotOnTiDb) {
  zelvo::test::Sandbox box;  // the built zelvo-ti, without a config folder
  ConsoleDatabase base("intel.db");
  base.folder().write("feeds.yaml", "feeds: []\n");
  base.folder().write("attack_map.yaml", "[]\n");
  const auto outcome = run_ingest_yesterday(base.path(), using_cli(box.program()));
  EXPECT_EQ(outcome, TextOutcome(std::string(kIngestCompleted))) << error_of(outcome);
  EXPECT_FALSE(fs::exists(base.folder() / "ti.db"));
}

// The status line shows the outcome text as sent. Success also clears the earlier error and both
// flags, and reloads the item and IOC tables from the database.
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

// A failure prefixes "Ingest failed: " on the status line and keeps the bare text as the error. A
// channel that closes without a message returns Closed, gets its own text and clears both flags.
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

// Enrichment keeps its last outcome. A later disconnect leaves the status line alone while an
// outcome is recorded. Once it is reset, the disconnect itself becomes the recorded failure.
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
