// Frames of the console drawn without a window: the frame order, the
// requests for further frames and the toast, checked as state.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "desktop/toast.hpp"
#include "desktop/widgets.hpp"
#include "headless_frames.hpp"

namespace zelvo::desktop {
namespace {

using namespace std::chrono_literals;
using testing_support::HeadlessFrames;

// The first frame loads the database rows and asks for one more frame. The second frame has
// nothing pending, so it asks neither for a frame at once nor for one at a later time.
TEST_F(HeadlessFrames, TheFirstFrameReloadsTheItemsAndAsksForOneMore) {
  base.add_item("https://a.example/1", "2025-01-01T00:00:00Z");
  const auto first = frame(start);
  EXPECT_TRUE(app.first_frame_done);
  EXPECT_TRUE(first.frame_requested);
  EXPECT_EQ(app.item_rows.size(), 1u);
  EXPECT_EQ(app.total_items, 1);
  const auto second = frame(start + 10ms);
  EXPECT_FALSE(second.frame_requested);
  EXPECT_FALSE(second.frame_due.has_value());
}

// The theme reaches the style within the frame: the text colour's first component reads 1.0. The
// item spacing still equals a default-constructed style's, so the theme changes colours and leaves
// spacing alone.
TEST_F(HeadlessFrames, TheThemeIsInstalledEachFrame) {
  app.theme = high_contrast_visuals();
  frame(start);
  const ImVec4 text = ImGui::GetStyle().Colors[ImGuiCol_Text];
  EXPECT_EQ(text.x, 1.0f);
  EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, ImGuiStyle().ItemSpacing.x);
}

// Each overlay keeps frames coming while its job runs. The frame that takes the ingest outcome
// still asks for one more and clears the overlay. With nothing left running, the frame after that
// asks for none.
TEST_F(HeadlessFrames, OverlaysAskForFramesWhileTheirJobRuns) {
  frame(start);
  app.enrich_overlay = true;
  EXPECT_TRUE(frame(start + 10ms).frame_requested);
  app.enrich_overlay = false;
  auto [tx, rx] = make_job_channel<TextOutcome>();
  app.ingest_rx = std::move(rx);
  app.ingest_busy = app.ingest_overlay = true;
  EXPECT_TRUE(frame(start + 20ms).frame_requested);
  std::move(tx).send(TextOutcome(JobError{"x"}));
  EXPECT_TRUE(frame(start + 30ms).frame_requested);  // the frame that takes the outcome
  EXPECT_FALSE(app.ingest_overlay);
  EXPECT_FALSE(frame(start + 40ms).frame_requested);
}

// At 1 s the toast is steady, so it asks only for a timed frame at 2600 ms, when the fade begins.
// From then on, each frame asks for the next. By 3 s the text is cleared.
TEST_F(HeadlessFrames, TheToastFadesAndIsGoneAfterThreeSeconds) {
  frame(start);
  app.toast_text = "Report exported";
  app.toast_since = start;
  const auto shown = frame(start + 1s);
  EXPECT_TRUE(app.toast_text.has_value());
  EXPECT_EQ(shown.frame_due, start + 2600ms);          // one frame when the fading starts
  EXPECT_TRUE(frame(start + 2700ms).frame_requested);  // then every frame while it fades
  frame(start + 3s);
  EXPECT_FALSE(app.toast_text.has_value());
}

// Drawing the window leaves the flag set, so the window stays open across frames.
TEST_F(HeadlessFrames, TheAboutWindowShowsWhileItsFlagIsSet) {
  frame(start);
  app.about_open = true;
  frame(start + 10ms);
  EXPECT_NE(ImGui::FindWindowByName("About"), nullptr);
  EXPECT_TRUE(app.about_open);  // only its Close button closes it
}

struct OpacityCase {
  std::chrono::milliseconds age;
  std::optional<int> opacity;
};

class ToastOpacity : public ::testing::TestWithParam<OpacityCase> {};

// A missing expected opacity means the toast has expired, and the function must then return
// nothing.
TEST_P(ToastOpacity, Is220UntilTheLastMomentsThenFades) {
  const auto got = toast_opacity(GetParam().age);
  if (!GetParam().opacity) {
    EXPECT_FALSE(got.has_value());
  } else {
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, *GetParam().opacity);
  }
}

// The fade runs over the last 400 ms from 220 down to 0. At 2700 ms, 220 × 300 / 400 = 165. At
// 2900 ms, 220 × 100 / 400 = 55. At 2999 ms, 220 × 1 / 400 = 0.55, which reads as 0. From 3000 ms
// there is no toast.
INSTANTIATE_TEST_SUITE_P(Ages, ToastOpacity,
                         ::testing::Values(OpacityCase{0ms, 220}, OpacityCase{2600ms, 220},
                                           OpacityCase{2700ms, 165}, OpacityCase{2900ms, 55},
                                           OpacityCase{2999ms, 0}, OpacityCase{3000ms, {}},
                                           OpacityCase{9000ms, {}}));

// The colour comes from whether the line was built as a success or a failure. A leading check
// mark, or a space before it, has no effect.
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
