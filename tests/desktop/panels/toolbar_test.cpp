// The toolbar and the central panel in headless frames: buttons clicked
// through the toolkit's input start their jobs against a stand-in
// command-line program, the overlays show while they run and the tables
// reload afterwards; the STIX and rule exports report on the status line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "../headless_frames.hpp"
#include "../stand_in_cli.hpp"
#include "desktop/exports/rule_export.hpp"
#include "desktop/exports/stix_export.hpp"
#include "desktop/jobs/worker.hpp"
#include "desktop/panels/central_panel.hpp"
#include "support/sandbox.hpp"

namespace zelvo::desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::HeadlessFrames;
using testing_support::StandInCli;
namespace fs = std::filesystem;

// SQL the program runs for ingest-yesterday-only: two new items, and one ip indicator attached to
// item 1.
constexpr const char* kAddTwoItems =
    "INSERT INTO items (source, source_url, item_url, published_at) VALUES "
    "('s', 'https://s.example', 'https://new.example/1', '2025-03-01T00:00:00Z'), "
    "('s', 'https://s.example', 'https://new.example/2', '2025-03-02T00:00:00Z');"
    "INSERT INTO iocs (item_id, type, value) VALUES (1, 'ip', '203.0.113.9');";
// One enrichment row for that indicator with 30 VT hits, which later reads back as the row's
// vt_hits.
constexpr const char* kEnrichOne =
    "INSERT INTO ioc_enrichment (ioc, ioc_type, vt_hits, enriched_at) "
    "VALUES ('203.0.113.9', 'ip', 30, '2025-03-03T00:00:00Z');";

using Toolbar = HeadlessFrames;

// .held keeps the program from finishing until release(), so the overlay and busy flags can be
// checked while the job runs.
TEST_F(Toolbar, IngestRunsTheProgramUnderTheOverlayThenReloadsBothTables) {
  StandInCli cli({.sql = {{"ingest-yesterday-only", kAddTwoItems}}, .held = true});
  use(cli.path());
  next_frame();
  EXPECT_EQ(count_line(app), "Showing 0 of 0 items");
  click("ingest");
  EXPECT_TRUE(app.ingest.overlay);
  EXPECT_TRUE(app.ingest.busy);
  // A running job requests another frame, so the overlay keeps being drawn without user input.
  EXPECT_TRUE(last_requests.frame_requested);
  // The second click starts no second run; the single entry in cli.runs() below confirms it.
  click("ingest");  // ignored while the overlay is up
  cli.release();
  frames_until([&] { return !app.ingest.overlay; });

  EXPECT_EQ(count_line(app), "Showing 2 of 2 items");
  EXPECT_EQ(app.iocs.rows.size(), 1u);
  EXPECT_EQ(app.status, StatusLine::success(" \u2714 Ingest completed"));
  ASSERT_EQ(cli.runs().size(), 1u);
  // The program receives --db with the canonical database path, then the subcommand name.
  EXPECT_THAT(cli.runs()[0].args,
              ElementsAre("--db", fs::canonical(base.path()).string(), "ingest-yesterday-only"));
}

// The program exits with status 2. The second item is added after the first load, and the failed
// job reloads nothing, so the count stays at 1.
TEST_F(Toolbar, AFailedIngestLeavesTheTablesAndShowsWhy) {
  StandInCli cli({.status = 2, .err = "error: unexpected argument\n"});
  use(cli.path());
  base.add_item("https://old.example/1", "2025-01-01T00:00:00Z");
  next_frame();
  base.add_item("https://old.example/2", "2025-01-02T00:00:00Z");
  click("ingest");
  frames_until([&] { return !app.ingest.overlay; });
  EXPECT_EQ(count_line(app), "Showing 1 of 1 items");
  ASSERT_TRUE(app.status.has_value());
  // The status line puts "Ingest failed: " in front of the job's error text, which holds the exit
  // status, standard output and standard error.
  EXPECT_EQ(app.status->text,
            "Ingest failed: Ingest failed (exit exit code: 2): stdout: \nstderr: error: "
            "unexpected argument\n");
  EXPECT_FALSE(app.status->succeeded);
  EXPECT_EQ(app.ingest.error,
            "Ingest failed (exit exit code: 2): stdout: \nstderr: error: "
            "unexpected argument\n");
}

TEST_F(Toolbar, EnrichStartsOneJobAtATimeAndReloadsTheIndicators) {
  base.add_item("https://a.example/1", "2025-01-01T00:00:00Z");
  base.add_ioc(1, "ip", "203.0.113.9");
  StandInCli cli({.sql = {{"enrich-iocs", kEnrichOne}}, .held = true});
  use(cli.path());
  next_frame();
  click("view:iocs");
  EXPECT_TRUE(app.ioc_view);
  click("enrich");
  // The first run is still held, so this click only raises the overlay again; one run is recorded
  // afterwards.
  click("enrich");  // the first job has not answered: only the overlay is raised
  EXPECT_TRUE(app.enrich.overlay);
  cli.release();
  frames_until([&] { return !app.enrich.overlay; });
  EXPECT_EQ(cli.runs().size(), 1u);
  EXPECT_EQ(app.status, StatusLine::success("Enrichment completed"));
  ASSERT_EQ(app.iocs.rows.size(), 1u);
  EXPECT_EQ(app.iocs.rows[0].vt_hits, 30);
  // last_outcome keeps the success text the status line showed.
  EXPECT_EQ(app.enrich.last_outcome, TextOutcome(std::string("Enrichment completed")));
}

// A run without keys enriches nothing: the status says so in the program's
// own words, in the failure colour, never "Enrichment completed". The real
// program is asked, so its wording and the console's reading of it agree.
TEST_F(Toolbar, AnEnrichmentThatSkippedEverythingSaysSo) {
  base.add_item("https://a.example/1", "2025-01-01T00:00:00Z");
  base.add_ioc(1, "ip", "203.0.113.9");
  zelvo::test::Sandbox box;
  box.use_shipped_config();
  use(box.program());
  // The status line shows the program's own message in the failure colour, and the indicator table
  // still has its one row.
  next_frame();
  click("enrich");
  frames_until([&] { return !app.enrich.overlay; });
  ASSERT_TRUE(app.status.has_value());
  EXPECT_EQ(app.status->text, "No VT or URLHaus API keys configured; skipping IOC enrichment.");
  EXPECT_FALSE(app.status->succeeded);
  EXPECT_EQ(app.iocs.rows.size(), 1u);
}

// Sixty items against the default limit of 50 give "Showing 50 of 60"; the 100 limit shows them
// all.
TEST_F(Toolbar, SearchRowLimitsAndRefreshAreClickable) {
  for (int i = 0; i < 60; ++i) {
    base.add_item("https://a.example/" + std::to_string(i), "2025-01-01T00:00:00Z");
  }
  next_frame();
  EXPECT_EQ(count_line(app), "Showing 50 of 60 items");
  click("limit:100");
  EXPECT_EQ(count_line(app), "Showing 60 of 60 items");
  // The query matches a.example/1 and a.example/10 to /19, which makes 11 items.
  app.items.search_query = "a.example/1";
  click("search");
  // The first search after the rows changed is answered by a worker.
  frames_until([&] { return !app.items.search_rx; });
  EXPECT_EQ(count_line(app), "Showing 11 of 11 items");
  // Refresh clears the query and shows every item again.
  click("refresh");
  EXPECT_EQ(count_line(app), "Showing 60 of 60 items");
  EXPECT_EQ(app.items.search_query, "");
}

TEST_F(Toolbar, WeeklyReportAndAboutOpenTheirWindows) {
  base.add_item("https://a.example/1", "2025-01-01T00:00:00Z");
  next_frame();
  click("weekly");
  EXPECT_TRUE(app.weekly.open);
  // The report may already be built by the time the click's frame ends.
  EXPECT_TRUE(app.weekly.busy || !app.weekly.markdown.empty());
  EXPECT_FALSE(app.status.has_value());
  click("about");
  EXPECT_TRUE(app.about.open);
  frames_until([&] { return !app.weekly.busy; });
}

class Exports : public HeadlessFrames {
 protected:
  std::vector<std::string> opened;
  Opener recorder = [this](const std::string& target) { opened.push_back(target); };
};

TEST_F(Exports, StixRunsInTheDatabasesFolderAndOpensIt) {
  StandInCli cli;
  // The env lookup returns the program's path for any variable name, so the export runs that
  // program.
  app.cli.env = [path = cli.path().string()](const char*) -> std::optional<std::string> {
    return path;
  };
  export_stix(app, recorder);
  // The working directory of the export, and the folder opened afterwards, is the canonical parent
  // of the database.
  const auto folder = fs::canonical(base.path()).parent_path().string();
  EXPECT_EQ(app.status, StatusLine::success("\u2714 STIX export completed to " + folder));
  EXPECT_THAT(opened, ElementsAre(folder));
  ASSERT_EQ(cli.runs().size(), 1u);
  EXPECT_EQ(cli.runs()[0].cwd, folder);
  EXPECT_EQ(cli.runs()[0].args.back(), "export-stix");
}

TEST_F(Exports, AFailedStixExportShowsStatusStandardErrorProgramAndFolder) {
  // Standard output is left out of the failure text; it holds the status, standard error, then the
  // program path and working directory in parentheses.
  StandInCli cli({.status = 1, .out = "ignored", .err = "Error: disk full\n"});
  app.cli.env = [path = cli.path().string()](const char*) -> std::optional<std::string> {
    return path;
  };
  export_stix(app, recorder);
  const auto folder = fs::canonical(base.path()).parent_path().string();
  EXPECT_EQ(app.status,
            StatusLine::failure("Export failed (status exit code: 1): Error: disk "
                                "full\n\n(cli: " +
                                fs::canonical(cli.path()).string() + " | cwd: " + folder + ")"));
  EXPECT_TRUE(opened.empty());

  // A database file that does not exist is reported before anything runs, so the run count stays
  // at 1.
  app.db_path = base.folder() / "gone.db";
  export_stix(app, recorder);
  EXPECT_EQ(app.status,
            StatusLine::failure("ZELVO_TI_DB='" + app.db_path.string() + "' does not exist."));
  EXPECT_EQ(cli.runs().size(), 1u);
}

TEST_F(Exports, TheRealProgramWritesTheBundleInTheDatabasesFolder) {
  zelvo::test::Sandbox box;  // the built zelvo-ti, without a config folder
  // The two config files go into the database's folder, which is the export's working directory.
  base.folder().write("feeds.yaml", "feeds: []\n");
  base.folder().write("attack_map.yaml", "[]\n");
  app.cli.env = [program = box.program().string()](const char*) -> std::optional<std::string> {
    return program;
  };
  export_stix(app, recorder);
  ASSERT_TRUE(app.status.has_value());
  EXPECT_TRUE(app.status->succeeded) << app.status->text;
  // The bundle is written to exports/iocs_stix.json under that folder.
  EXPECT_TRUE(fs::exists(base.folder() / "exports" / "iocs_stix.json"));
}

TEST_F(Exports, RuleExportsNameTheirFolderFromTheTimeAndReportADatabaseThatWillNotOpen) {
  // The folder is exports/<kind>_YYYYMMDD_HHMMSS from the UTC time: 2025-03-14T09:30:15Z gives
  // yara_20250314_093015.
  EXPECT_EQ(rule_export_folder(RuleKind::Yara, *parse_rfc3339("2025-03-14T09:30:15Z")),
            fs::path("exports/yara_20250314_093015"));
  EXPECT_EQ(rule_export_folder(RuleKind::Snort, *parse_rfc3339("2025-03-14T09:30:15Z")),
            fs::path("exports/snort_20250314_093015"));

  // A database inside missing folders cannot be opened; the status carries the open error and
  // nothing is opened.
  app.db_path = base.folder() / "no" / "such" / "folder.db";
  export_rules(app, RuleKind::Yara, testing_support::kFrameNow, recorder);
  ASSERT_TRUE(app.status.has_value());
  EXPECT_THAT(app.status->text, HasSubstr("YARA export failed: DB open error: "));
  EXPECT_TRUE(opened.empty());
}

// The extension is compared exactly and with case, so .yara and .YAR are not counted; a missing
// folder counts 0.
TEST(RuleFiles, AreCountedByTheirExactExtension) {
  zelvo::testing::TempFolder folder;
  folder.write("yara/a.yar", "rule a {}");
  folder.write("yara/b.yar", "rule b {}");
  folder.write("yara/c.yara", "rule c {}");
  folder.write("yara/d.YAR", "rule d {}");
  EXPECT_EQ(count_files_with_extension(folder / "yara", ".yar"), 2u);
  EXPECT_EQ(count_files_with_extension(folder / "snort", ".rules"), 0u);
}

}  // namespace
}  // namespace zelvo::desktop
