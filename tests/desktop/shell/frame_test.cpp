// Frames of the console drawn without a window: the frame order, the
// requests for further frames and the toast in front of every window,
// checked as state.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <vector>

#include "../headless_frames.hpp"
#include "desktop/shell/frame_settle.hpp"
#include "desktop/widgets/widgets.hpp"

namespace zelvo::desktop {
namespace {

using namespace std::chrono_literals;
using testing_support::HeadlessFrames;

TEST_F(HeadlessFrames, TheFirstFrameReloadsTheItemsAndAsksForOneMore) {
  base.add_item("https://a.example/1", "2025-01-01T00:00:00Z");
  const auto first = frame(start);
  EXPECT_TRUE(app.first_frame_done);
  EXPECT_TRUE(first.frame_requested);
  EXPECT_EQ(app.items.rows.size(), 1u);
  EXPECT_EQ(app.items.total, 1);
  const auto second = frame(start + 10ms);
  EXPECT_FALSE(second.frame_requested);
  EXPECT_FALSE(second.frame_due.has_value());
}

TEST_F(HeadlessFrames, TheThemeIsInstalledEachFrame) {
  app.theme = high_contrast_visuals();
  frame(start);
  const ImVec4 text = ImGui::GetStyle().Colors[ImGuiCol_Text];
  EXPECT_EQ(text.x, 1.0f);
  EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, ImGuiStyle().ItemSpacing.x);
}

// A running job's overlay turns its spinner at a steady pace: each frame books
// the next one an animation step later instead of asking for one at once.
TEST_F(HeadlessFrames, OverlaysAskForPacedFramesWhileTheirJobRuns) {
  frame(start);
  const auto paced = [](const FrameContext& drawn) {
    return drawn.animating && !drawn.frame_requested && drawn.frame_due &&
           *drawn.frame_due == drawn.now + FrameContext::kAnimationStep;
  };
  app.enrich.overlay = true;
  EXPECT_TRUE(paced(frame(start + 10ms)));
  app.enrich.overlay = false;
  auto [tx, rx] = make_job_channel<TextOutcome>();
  app.ingest.rx = std::move(rx);
  app.ingest.busy = app.ingest.overlay = true;
  EXPECT_TRUE(paced(frame(start + 20ms)));
  std::move(tx).send(TextOutcome(JobError{"x"}));
  EXPECT_TRUE(frame(start + 30ms).frame_requested);  // the frame that takes the outcome
  EXPECT_FALSE(app.ingest.overlay);
  const FrameContext idle = frame(start + 40ms);
  EXPECT_FALSE(idle.frame_requested || idle.animating || idle.frame_due);
}

// The weekly report's window takes the focus when its export is clicked
// (here a second export, so the toast's window already exists); the toast
// is still drawn in front of it, and of every other window.
TEST_F(HeadlessFrames, TheToastIsDrawnInFrontOfEveryWindow) {
  app.toast.text = "Export completed";
  app.toast.since = start;
  frame(start);
  app.weekly.open = true;
  app.stats.open = true;
  app.about.open = true;
  frame(start + 10ms);
  ImGui::SetWindowFocus("Weekly Report");
  frame(start + 20ms);
  const ImVector<ImGuiWindow*>& windows = GImGui->Windows;  // back to front
  ASSERT_FALSE(windows.empty());
  int toast = -1;
  int front_most_other = -1;
  for (int i = 0; i < windows.Size; ++i) {
    if (!windows[i]->Active) continue;
    if (std::string_view(windows[i]->Name) == "export_toast_center") {
      toast = i;
    } else if (!(windows[i]->Flags & ImGuiWindowFlags_ChildWindow)) {
      front_most_other = i;
    }
  }
  ASSERT_GE(toast, 0);
  EXPECT_GT(toast, front_most_other) << windows[front_most_other]->Name;
}

TEST_F(HeadlessFrames, TheAboutWindowShowsWhileItsFlagIsSet) {
  frame(start);
  app.about.open = true;
  frame(start + 10ms);
  EXPECT_NE(ImGui::FindWindowByName("About"), nullptr);
  EXPECT_TRUE(app.about.open);  // only its Close button closes it
}

// After a wake-up the loop draws until two frames in a row look like the one
// before them, and never more than its cap, so a picture that changes every
// frame cannot keep an idle console busy.
TEST(FrameSettle, SettlesWhenTheFramesStopChangingOrAtTheCap) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> digests;
    bool settled;
  };
  std::vector<std::uint64_t> changing;
  for (int i = 0; i < FrameSettle::kMostFrames; ++i) changing.push_back(i);
  const std::vector<Case> cases = {
      {"nothing drawn yet", {}, false},
      {"one frame", {7}, false},
      {"a change then one repeat", {1, 2, 2}, false},
      {"a change then two repeats", {1, 2, 2, 2}, true},
      {"a window that appears one frame late", {1, 1, 1, 3, 4, 4}, false},
      {"every frame different, up to the cap", changing, true},
  };
  for (const auto& one : cases) {
    FrameSettle settle;
    settle.woken();
    for (const auto digest : one.digests) settle.drawn(digest);
    EXPECT_EQ(settle.settled(), one.settled) << one.name;
  }
  FrameSettle settle;
  for (int i = 0; i < 3; ++i) settle.drawn(5);
  ASSERT_TRUE(settle.settled());
  settle.woken();  // input arrived: the same picture must be drawn twice more
  EXPECT_FALSE(settle.settled());
}

TEST(StatusColour, FollowsTheOutcomeNotTheFirstCharacter) {
  EXPECT_EQ(status_colour(StatusLine::success("\u2714 STIX export completed to .")),
            kSuccessStatus);
  EXPECT_EQ(status_colour(StatusLine::success(" \u2714 Ingest completed")), kSuccessStatus);
  EXPECT_EQ(status_colour(StatusLine::success("Enrichment completed")), kSuccessStatus);
  EXPECT_EQ(status_colour(StatusLine::failure("\u2714 not really")), kFailureStatus);
  EXPECT_EQ(status_colour(StatusLine::failure("Ingest failed: x")), kFailureStatus);
}

}  // namespace
}  // namespace zelvo::desktop
