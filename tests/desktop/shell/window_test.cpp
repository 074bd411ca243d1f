// The program itself in a real window under a virtual X server (xvfb-run):
// it starts on a seeded database, draws until it has nothing left to draw,
// and leaves a screenshot whose size and colours are checked; a second run
// clicks toolbar buttons that start jobs of a stand-in command-line program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../console_database.hpp"
#include "../stand_in_cli.hpp"
#include "../window_runs.hpp"
#include "support/sandbox.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::desktop {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using testing_support::ConsoleDatabase;
using testing_support::load_screenshot;
using testing_support::run_window;
using testing_support::run_window_on;
using testing_support::Screenshot;
using testing_support::StandInCli;
using testing_support::WindowRun;

TEST(DesktopWindow, StartsOnASeededDatabaseAndDrawsTheStoredTheme) {
  ConsoleDatabase base;
  for (int i = 0; i < 3; ++i) {
    const auto item = base.add_item("https://news.example/" + std::to_string(i),
                                    "2025-01-0" + std::to_string(i + 1) + "T00:00:00Z");
    base.add_ioc(item, "ip", "192.0.2." + std::to_string(i));
  }
  base.db().connection().exec(
      "INSERT INTO app_settings (key, value) VALUES ('theme', 'Terminal Green')");
  const auto shot = base.folder() / "window.png";
  const auto window = run_window(base, shot);
  if (window.skipped) GTEST_SKIP() << window.why;
  const auto& run = window.result;
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::cout << run.err;  // the probe's figures, for the log
  EXPECT_THAT(run.err, MatchesRegex("(.|\n)*\\[desktop\\] idle after [0-9] frames(.|\n)*"));
  EXPECT_THAT(run.err, HasSubstr("window 1460x670"));
  EXPECT_THAT(run.err, HasSubstr("[desktop] state: Showing 3 of 3 items; IOC rows 3"));

  const Screenshot image = load_screenshot(shot);
  ASSERT_TRUE(image.pixels) << "no screenshot at " << shot;
  EXPECT_EQ(image.width, 1460);
  EXPECT_EQ(image.height, 670);
  // Terminal Green's panel colour fills the empty part of the central panel.
  EXPECT_TRUE(image.is(1000, 600, 12, 18, 12));
  EXPECT_TRUE(image.is(5, 660, 12, 18, 12));
  // The header is drawn in the theme's text colour.
  int text_pixels = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 400; ++x) text_pixels += image.is(x, y, 170, 255, 170) ? 1 : 0;
  }
  EXPECT_GT(text_pixels, 20);
}

TEST(DesktopWindow, ToolbarButtonsRunTheirJobsUnderTheOverlayAndTheTablesReload) {
  ConsoleDatabase base("intel.db");
  const auto item = base.add_item("https://news.example/0", "2025-01-01T00:00:00Z");
  base.add_ioc(item, "ip", "192.0.2.1");
  StandInCli cli({.sql = {{"ingest-yesterday-only",
                           "INSERT INTO items (source, source_url, item_url, published_at) VALUES "
                           "('s', 'https://s.example', 'https://news.example/1', "
                           "'2025-03-01T00:00:00Z'), ('s', 'https://s.example', "
                           "'https://news.example/2', '2025-03-02T00:00:00Z');"
                           "INSERT INTO iocs (item_id, type, value) VALUES (2, 'md5', "
                           "'d41d8cd98f00b204e9800998ecf8427e');"},
                          {"enrich-iocs",
                           "INSERT INTO ioc_enrichment (ioc, ioc_type, vt_hits, enriched_at) "
                           "VALUES ('192.0.2.1', 'ip', 30, '2025-03-03T00:00:00Z');"}},
                  // The jobs run until the window has saved its busy frame.
                  .held = true,
                  .held_until = base.folder() / "busy.png"});
  const auto shot = base.folder() / "after.png";
  const auto busy = base.folder() / "busy.png";
  const auto window =
      run_window(base, shot,
                 {"ZELVO_TI_CLI=" + cli.path().string(), "ZELVO_TEST_UI_CLICKS=ingest,enrich",
                  "ZELVO_TEST_UI_BUSY_SCREENSHOT=" + busy.string()});
  if (window.skipped) GTEST_SKIP() << window.why;
  const auto& run = window.result;
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::cout << run.err;

  // Both jobs ran the program once each, on the window's database.
  const auto runs = cli.runs();
  ASSERT_EQ(runs.size(), 2u) << run.err;
  const auto database = std::filesystem::canonical(base.path()).string();
  std::vector<std::string> subcommands;
  for (const auto& one : runs) {
    EXPECT_EQ(one.args.at(1), database);
    subcommands.push_back(one.args.at(2));
  }
  EXPECT_THAT(subcommands, ::testing::UnorderedElementsAre("ingest-yesterday-only", "enrich-iocs"));

  // Both overlays were drawn, and the tables hold what the jobs stored.
  EXPECT_THAT(run.err, MatchesRegex("(.|\n)*overlay frames: ingest [1-9][0-9]*, enrich "
                                    "[1-9][0-9]*(.|\n)*"));
  EXPECT_THAT(run.err,
              HasSubstr("[desktop] state: Showing 3 of 3 items; IOC rows 2, enriched 1; "));
  EXPECT_THAT(run.err, HasSubstr("(success)"));

  // The busy frame is dimmed where the idle frame shows the bare panel.
  const Screenshot during = load_screenshot(busy);
  const Screenshot after = load_screenshot(shot);
  ASSERT_TRUE(during.pixels && after.pixels);
  EXPECT_TRUE(after.is(1000, 600, 24, 24, 24));
  const unsigned char* dimmed = during.at(1000, 600);
  EXPECT_LT(dimmed[0], 24);
}

// The summary, techniques and statistics windows opened from their buttons,
// one after the other, on a seeded database.
WindowRun run_job_windows(const ConsoleDatabase& base, const std::filesystem::path& program,
                          const std::filesystem::path& shot) {
  return run_window(
      base, shot,
      {"ZELVO_TI_CLI=" + program.string(), "ZELVO_TEST_UI_CLICKS=stats,techniques:1,summary:1"});
}

TEST(DesktopWindow, JobWindowsShowWhatTheStandInPrintedOrStored) {
  ConsoleDatabase base("intel.db");
  base.add_item("https://news.example/0", "2025-01-01T00:00:00Z");
  StandInCli cli({.out = "== Stats ==\nitems: 1\n",
                  .sql = {{"summarize-one", "UPDATE items SET summary = 'Stored summary.';"},
                          {"update-techniques",
                           "INSERT INTO item_techniques VALUES (1, 'T1566', 'Phishing');"}}});
  const auto shot = base.folder() / "windows.png";
  const auto window = run_job_windows(base, cli.path(), shot);
  if (window.skipped) GTEST_SKIP() << window.why;
  const auto& run = window.result;
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::cout << run.err;
  EXPECT_EQ(cli.runs().size(), 3u);
  EXPECT_THAT(run.err, HasSubstr("[desktop] windows: summary item 1 text \"Stored summary.\" "
                                 "error none; techniques item 1 lines [\"T1566 Phishing\"] error "
                                 "none; stats days 14 junk no text \"== Stats ==\\nitems: 1\\n\" "
                                 "error none"));
  EXPECT_TRUE(load_screenshot(shot).pixels);
}

TEST(DesktopWindow, JobWindowsShowWhatTheRealProgramStored) {
  ConsoleDatabase base("intel.db");
  base.add_item("https://news.example/0", "2025-01-01T00:00:00Z", std::nullopt, "Campaign",
                "The actor sent a phishing email with a weaponized document to the staff. "
                "The document dropped a loader that contacted its server. "
                "Defenders blocked the server after the report.");
  zelvo::test::Sandbox box;
  box.use_shipped_config();
  const auto shot = base.folder() / "windows.png";
  const auto window = run_job_windows(base, box.program(), shot);
  if (window.skipped) GTEST_SKIP() << window.why;
  const auto& run = window.result;
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::cout << run.err;
  EXPECT_THAT(run.err, MatchesRegex("(.|\n)*\\[desktop\\] windows: summary item 1 text \"[^\"]*"
                                    "phishing email[^\"]*\" error none; techniques item 1 lines "
                                    "\\[\"T1566 Phishing\", \"T1566.001 Spearphishing "
                                    "Attachment\"\\] error none; stats days 14 junk no text "
                                    "\"[^\"]*TI Stats \\(last 14 days[^\"]*\" error none(.|\n)*"));
  EXPECT_THAT(run.err, Not(HasSubstr("Summary not available")));
}

// A click with the pointer left where it clicked (as a user does) and
// nothing else: the picture the window is left with must already show what
// the click changed, though the toolkit needs a frame or two to size new
// windows, menus and table columns.
struct AfterClickCase {
  const char* name;
  std::string clicks;
  // Checks the picture left after the clicks against the one without them.
  std::function<void(const Screenshot& after, const Screenshot& before)> check;
};

TEST(DesktopWindow, ThePictureAfterAClickShowsWhatTheClickChanged) {
  ConsoleDatabase base;
  for (int i = 0; i < 3; ++i) {
    const auto item = base.add_item("https://news.example/" + std::to_string(i),
                                    "2025-01-0" + std::to_string(i + 1) + "T00:00:00Z",
                                    std::nullopt, i == 1 ? "Lazarus wiper" : "Weekly digest");
    base.add_ioc(item, "ip", "192.0.2." + std::to_string(i));
  }
  const auto before_shot = base.folder() / "before.png";
  const auto plain = run_window(base, before_shot);
  if (plain.skipped) GTEST_SKIP() << plain.why;
  ASSERT_EQ(plain.result.status, 0) << plain.result.err;
  const Screenshot before = load_screenshot(before_shot);
  ASSERT_TRUE(before.pixels);

  // The same database with one item only: its count line is what a search
  // finding one item must show.
  ConsoleDatabase single;
  single.add_item("https://news.example/1", "2025-01-02T00:00:00Z", std::nullopt, "Lazarus wiper");
  const auto single_shot = single.folder() / "single.png";
  ASSERT_EQ(run_window(single, single_shot).result.status, 0);
  const Screenshot one_item = load_screenshot(single_shot);
  ASSERT_TRUE(one_item.pixels);

  const std::vector<AfterClickCase> cases = {
      {"the IOC table spreads its columns over the width", "view:iocs",
       [](const Screenshot& after, const Screenshot&) {
         // Legacy Dark's panel is (24, 24, 24); the later columns' texts lie
         // in the right half only when the columns are as wide as the view.
         const int painted = 700 * 200 - after.count(700, 90, 1400, 290, 24, 24, 24);
         EXPECT_GT(painted, 400);
       }},
      {"the settings menu opens below the gear", "settings",
       [](const Screenshot& after, const Screenshot& before) {
         EXPECT_GT(after.differences(before, 1150, 36, 1460, 200), 3000);
       }},
      {"the About window opens at the top-right", "about",
       [](const Screenshot& after, const Screenshot&) {
         EXPECT_GT(after.count(1000, 40, 1460, 300, 22, 22, 26), 5000);
       }},
      {"the count line counts the search's results", "search_field,type:news.example/1,search",
       [&one_item](const Screenshot& after, const Screenshot&) {
         // The count line ("Showing 1 of 1 items") reads as with one item.
         EXPECT_EQ(after.differences(one_item, 0, 36, 400, 60), 0);
       }},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    const auto shot = base.folder() / "after.png";
    const auto window = run_window(base, shot, {"ZELVO_TEST_UI_CLICKS=" + one.clicks});
    ASSERT_EQ(window.result.status, 0) << window.result.err;
    EXPECT_THAT(window.result.err, Not(HasSubstr("no control to click")));
    const Screenshot after = load_screenshot(shot);
    ASSERT_TRUE(after.pixels);
    one.check(after, before);
  }
}

TEST(DesktopWindow, TheThemeChosenInTheMenuSurvivesARestart) {
  ConsoleDatabase base;
  const auto chosen = base.folder() / "chosen.png";
  const auto first =
      run_window(base, chosen, {"ZELVO_TEST_UI_CLICKS=settings,themes,theme:High Contrast"});
  if (first.skipped) GTEST_SKIP() << first.why;
  ASSERT_EQ(first.result.status, 0) << first.result.err;
  auto stored =
      base.db().connection().prepare("SELECT value FROM app_settings WHERE key = 'theme'");
  ASSERT_TRUE(stored.step()) << first.result.err;
  EXPECT_EQ(stored.column_text(0), "High Contrast");

  const auto restarted = base.folder() / "restarted.png";
  const auto second = run_window(base, restarted);
  ASSERT_EQ(second.result.status, 0) << second.result.err;
  // High Contrast's panel colour, in the run that chose it and after the restart.
  for (const auto& shot : {chosen, restarted}) {
    const Screenshot image = load_screenshot(shot);
    ASSERT_TRUE(image.pixels) << "no screenshot at " << shot;
    EXPECT_TRUE(image.is(1000, 600, 10, 10, 10)) << shot;
  }
}

// At the program's smallest width the settings menu and the About button
// still lie where a click reaches them, not under "Weekly Report".
TEST(DesktopWindow, AtTheSmallestWidthTheMenuAndAboutAreClickable) {
  ConsoleDatabase base;
  base.add_item("https://news.example/0", "2025-01-01T00:00:00Z");
  for (const auto& [click, opened] :
       {std::pair{"settings", "open: menu"}, std::pair{"about", "open: about"}}) {
    SCOPED_TRACE(click);
    const auto shot = base.folder() / "narrow.png";
    const auto window = run_window(
        base, shot,
        {"ZELVO_TEST_UI_WINDOW_WIDTH=1100", std::string("ZELVO_TEST_UI_CLICKS=") + click});
    if (window.skipped) GTEST_SKIP() << window.why;
    ASSERT_EQ(window.result.status, 0) << window.result.err;
    EXPECT_THAT(window.result.err, HasSubstr(std::string("; ") + opened + "\n"));
    EXPECT_THAT(window.result.err, Not(HasSubstr("weekly:window")));
    EXPECT_EQ(load_screenshot(shot).width, 1100);
  }
}

// An enrichment that reports every lookup failed and nothing stored reads as
// a failure, with the count, although another connection committed rows
// while it ran (even when it exits 0).
TEST(DesktopWindow, AnEnrichmentWhoseLookupsAllFailedShowsAFailure) {
  ConsoleDatabase base("intel.db");
  const auto item = base.add_item("https://news.example/0", "2025-01-01T00:00:00Z");
  base.add_ioc(item, "ip", "192.0.2.1");
  StandInCli cli({.out = "[enrich] done: looked up 1 of 1 IOCs; stored 0, failed lookups 2\n",
                  .err = "Enrich failed for (ip 192.0.2.1), src#0: http status 401\n"
                         "Enrich failed for (ip 192.0.2.1), src#1: http status 401\n",
                  .sql = {{"enrich-iocs",
                           "INSERT INTO items (source, source_url, item_url) VALUES ('s', "
                           "'https://s.example', 'https://news.example/other');"}}});
  const auto window =
      run_window(base, base.folder() / "failed.png",
                 {"ZELVO_TI_CLI=" + cli.path().string(), "ZELVO_TEST_UI_CLICKS=enrich"});
  if (window.skipped) GTEST_SKIP() << window.why;
  ASSERT_EQ(window.result.status, 0) << window.result.err;
  EXPECT_THAT(window.result.err,
              HasSubstr("status: Enrich failed: 2 lookups failed for 1 IOC and nothing was "
                        "stored (first: Enrich failed for (ip 192.0.2.1), src#0: http status "
                        "401) (failure)"));
}

// A failed job's long output takes no more room than a short one's: the
// table below the status line is drawn in the same place.
TEST(DesktopWindow, ALongFailureKeepsTheTableInPlace) {
  ConsoleDatabase base("intel.db");
  for (int i = 0; i < 8; ++i) {
    base.add_item("https://news.example/" + std::to_string(i), "2025-01-01T00:00:00Z");
  }
  std::string long_err;
  for (int i = 0; i < 40; ++i) long_err += "Error: line " + std::to_string(i) + " of the output\n";
  std::vector<Screenshot> shots;
  for (const std::string& err : {std::string("Error: short\n"), long_err}) {
    StandInCli cli({.status = 1, .err = err});
    const auto shot = base.folder() / "failure.png";
    const auto window = run_window(
        base, shot, {"ZELVO_TI_CLI=" + cli.path().string(), "ZELVO_TEST_UI_CLICKS=enrich"});
    if (window.skipped) GTEST_SKIP() << window.why;
    ASSERT_EQ(window.result.status, 0) << window.result.err;
    EXPECT_THAT(window.result.err, HasSubstr("(failure)"));
    shots.push_back(load_screenshot(shot));
    ASSERT_TRUE(shots.back().pixels);
  }
  // From the search bar down (the status line takes two lines at most).
  EXPECT_EQ(shots[1].differences(shots[0], 0, 160, 1460, 670), 0);
}

// A database file marked read-only opens read-only: the window says so,
// a stored summary still shows, and no journal file is left beside it.
TEST(DesktopWindow, AFileMarkedReadOnlyOpensReadOnlyAndLeavesNoFiles) {
  zelvo::testing::TempFolder folder;
  const auto path = testing_support::write_read_only_database(folder);
  StandInCli cli;
  const auto shot = folder / "read_only.png";
  const auto window = run_window_on(
      path, folder.path(), shot,
      {"ZELVO_TI_CLI=" + cli.path().string(), "ZELVO_TEST_UI_CLICKS=summary:1,ingest"});
  if (window.skipped) GTEST_SKIP() << window.why;
  ASSERT_EQ(window.result.status, 0) << window.result.err;
  EXPECT_THAT(window.result.err, HasSubstr("; read-only\n"));
  EXPECT_THAT(window.result.err, HasSubstr("summary item 1 text \"Stored summary.\" error none"));
  // The disabled Ingest button started nothing, nor did the summary.
  EXPECT_TRUE(cli.runs().empty());
  EXPECT_FALSE(testing_support::journal_beside(path));
}

// A console that cannot start says why in a window too, not only on
// standard error.
TEST(DesktopWindow, AStartUpFailureIsShownInAWindow) {
  zelvo::testing::TempFolder folder;
  const auto missing = folder / "no-such-folder" / "ti.db";
  const auto shot = folder / "failure.png";
  const auto window = run_window_on(missing, folder.path(), shot);
  if (window.skipped) GTEST_SKIP() << window.why;
  EXPECT_EQ(window.result.status, 1);
  EXPECT_THAT(window.result.err, HasSubstr("Error: open " + missing.string()));
  EXPECT_THAT(window.result.err, HasSubstr("[desktop] start-up failure shown"));
  EXPECT_TRUE(load_screenshot(shot).pixels);
}

}  // namespace
}  // namespace zelvo::desktop
