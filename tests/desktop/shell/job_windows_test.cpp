// The summary, techniques and statistics windows in headless frames: opened
// from their buttons, clicked through the toolkit's input, against the
// stand-in command-line program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <thread>

#include "../headless_frames.hpp"
#include "../stand_in_cli.hpp"
#include "desktop/jobs/worker.hpp"
#include "desktop/stats/stats_job.hpp"

namespace zelvo::desktop {
namespace {

using ::testing::ElementsAre;
using testing_support::HeadlessFrames;
using testing_support::StandInCli;

class JobWindows : public HeadlessFrames {
 protected:
  JobWindows() {
    first = base.add_item("https://news.example/1", "2025-01-02T00:00:00Z");
    second = base.add_item("https://news.example/2", "2025-01-01T00:00:00Z");
  }
  std::int64_t first = 0;
  std::int64_t second = 0;
};

TEST_F(JobWindows, ViewSummaryShowsTheStoredSummaryAndCopyTakesIt) {
  StandInCli cli({.sql = {{"summarize-one", "UPDATE items SET summary = 'Summary of ' || id;"}}});
  use(cli.path());
  next_frame();
  click("summary:" + std::to_string(first));
  EXPECT_TRUE(app.summary.open);
  EXPECT_EQ(app.summary.item_id, first);
  frames_until([&] { return !app.summary.busy; });
  EXPECT_EQ(app.summary.text, "Summary of " + std::to_string(first));
  EXPECT_EQ(app.summary.error, std::nullopt);

  next_frame();
  click("summary_window:copy");
  EXPECT_STREQ(ImGui::GetClipboardText(), app.summary.text.c_str());
  click("summary_window:regenerate");
  frames_until([&] { return !app.summary.busy; });
  EXPECT_EQ(cli.runs().size(), 2u);
  click("summary_window:close");
  EXPECT_FALSE(app.summary.open);
}

// One item with a title of thousands of characters and a long source: the
// title column takes the width that is left and cuts the title, so every
// row's buttons stay on the screen and clickable, and the windows they open
// leave the buttons uncovered.
TEST_F(JobWindows, ALongTitleLeavesEveryRowsButtonsClickableAndUncovered) {
  std::string title;
  while (title.size() < 3400) title += "Operation Long Title spans the whole table ";
  const auto long_one = base.add_item("https://news.example/long", "2025-01-03T00:00:00Z",
                                      std::nullopt, title.substr(0, 3400));
  base.db().connection().exec("UPDATE items SET source = '" + std::string(400, 's') + "'");
  StandInCli cli({.sql = {{"summarize-one", "UPDATE items SET summary = 'S';"},
                          {"update-techniques", "DELETE FROM item_techniques;"}}});
  use(cli.path());
  next_frame();
  next_frame();
  for (const auto id : {long_one, first, second}) {
    SCOPED_TRACE(id);
    for (const std::string key : {"summary:", "techniques:"}) {
      const auto button = find_item(key + std::to_string(id));
      ASSERT_TRUE(button.has_value());
      EXPECT_LT(button->max.x, ImGui::GetIO().DisplaySize.x);
    }
  }
  click("summary:" + std::to_string(long_one));
  EXPECT_EQ(app.summary.item_id, long_one);
  next_frame();
  next_frame();
  click("techniques:" + std::to_string(first));
  EXPECT_EQ(app.techniques.item_id, first);
  frames_until([&] { return !app.summary.busy && !app.techniques.busy; });
  next_frame();
  // Both windows lie left of the buttons of every row.
  const auto buttons = find_item("summary:" + std::to_string(second));
  ASSERT_TRUE(buttons.has_value());
  for (const char* title_text : {"Item Summary", "MITRE Techniques"}) {
    ImGuiWindow* window = ImGui::FindWindowByName(title_text);
    ASSERT_NE(window, nullptr) << title_text;
    EXPECT_LE(window->Pos.x + window->Size.x, buttons->min.x) << title_text;
  }
}

// On a read-only database "Regenerate" can only show what is stored again:
// the Item Summary and Weekly Report windows each say so in a line of their
// own; on a writable one neither shows the line.
TEST_F(JobWindows, ReadOnlyRegenerateSaysWhatItDoesInEveryWindow) {
  base.db().connection().exec("UPDATE items SET summary = 'Stored summary.'");
  StandInCli cli;
  use(cli.path());
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only);
    forget_items();
    if (read_only) app.read_only = "the file is marked read-only";
    next_frame();
    click("summary:" + std::to_string(first));
    click("weekly");
    frames_until([&] { return !app.summary.busy && !app.weekly.busy; });
    next_frame();
    for (const char* note : {"summary_window:read_only_note", "weekly:read_only_note"}) {
      EXPECT_EQ(find_item(note).has_value(), read_only) << note;
    }
    click("weekly:close");  // it lies over the summary's buttons
    click("summary_window:regenerate");
    frames_until([&] { return !app.summary.busy; });
    EXPECT_EQ(app.summary.text, "Stored summary.");
  }
  // The read-only summary is read from the database, never made by a run.
  EXPECT_EQ(cli.runs().size(), 2u);
}

TEST_F(JobWindows, ASummaryForAnItemNoLongerShownIsDropped) {
  StandInCli cli({.sql = {{"summarize-one", "UPDATE items SET summary = 'Summary of ' || id;"}},
                  .held = true});
  use(cli.path());
  next_frame();
  click("summary:" + std::to_string(first));
  click("summary:" + std::to_string(second));  // the first run has not ended
  EXPECT_EQ(app.summary.item_id, second);
  cli.release();
  std::vector<std::string> shown;
  frames_until([&] {
    if (!app.summary.text.empty()) shown.push_back(app.summary.text);
    return !app.summary.busy;
  });
  EXPECT_EQ(app.summary.text, "Summary of " + std::to_string(second));
  for (const auto& text : shown) EXPECT_EQ(text, app.summary.text);
  EXPECT_EQ(cli.runs().size(), 2u);
}

TEST_F(JobWindows, AFailedSummaryShowsItsErrorAboveAnEmptyText) {
  StandInCli cli({.status = 1, .err = "Error: no item\n"});
  use(cli.path());
  next_frame();
  click("summary:" + std::to_string(first));
  frames_until([&] { return !app.summary.busy; });
  EXPECT_EQ(app.summary.text, "");
  EXPECT_EQ(app.summary.error,
            "summarize-one failed (exit code: 1):\nstderr: Error: no item\n\nstdout: ");
}

TEST_F(JobWindows, MitreTechniquesListsTheItemsTechniquesAndCloses) {
  StandInCli cli({.sql = {{"update-techniques",
                           "INSERT INTO item_techniques SELECT id, 'T1566', 'Phishing' FROM items;"
                           "INSERT INTO item_techniques VALUES (1, 'T1059.001', '');"}},
                  .held = true});
  use(cli.path());
  next_frame();
  click("techniques:" + std::to_string(first));
  EXPECT_TRUE(app.techniques.open);
  EXPECT_TRUE(app.techniques.busy);
  click("techniques:" + std::to_string(second));  // the newest click wins
  cli.release();
  frames_until([&] { return !app.techniques.busy; });
  EXPECT_EQ(app.techniques.item_id, second);
  EXPECT_THAT(app.techniques.list, ElementsAre("T1566 Phishing"));
  EXPECT_EQ(app.techniques.error, std::nullopt);
  next_frame();
  click("techniques_window:close");
  EXPECT_FALSE(app.techniques.open);
}

TEST_F(JobWindows, ShowStatsRunsWithTheWindowsDaysAndJunkChoice) {
  StandInCli cli({.out = "== Stats ==\nitems 2\n"});
  use(cli.path());
  next_frame();
  click("stats");
  EXPECT_TRUE(app.stats.open);
  frames_until([&] { return !app.stats.busy; });
  EXPECT_EQ(app.stats.text, "== Stats ==\nitems 2\n");

  app.stats.days = 30;
  next_frame();
  click("stats_window:junk");
  EXPECT_TRUE(app.stats.include_junk);
  click("stats_window:refresh");
  frames_until([&] { return !app.stats.busy; });
  const auto runs = cli.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_THAT(runs[0].args, ::testing::Contains("14"));
  EXPECT_THAT(std::vector<std::string>(runs[1].args.begin() + 2, runs[1].args.end()),
              ElementsAre("stats", "--days", "30", "--include-junk"));
  click("stats_window:copy");
  EXPECT_STREQ(ImGui::GetClipboardText(), "== Stats ==\nitems 2\n");
}

TEST_F(JobWindows, AStatsFailureShowsInTheWindowAndKeepsTheOlderReport) {
  StandInCli cli({.status = 1, .err = "Error: locked\n"});
  use(cli.path());
  app.stats.open = true;
  app.stats.text = "older";
  next_frame();
  app.stats.busy = false;
  FrameContext frame;
  start_stats_worker(app, frame);
  frames_until([&] { return !app.stats.busy; });
  EXPECT_EQ(app.stats.text, "older");
  EXPECT_EQ(app.stats.error, "Stats failed (exit exit code: 1): Error: locked\n\nstdout: ");
}

}  // namespace
}  // namespace zelvo::desktop
