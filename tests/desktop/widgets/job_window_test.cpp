// The job windows' frame on its own in headless frames: where each slot
// opens, left of the items table's row buttons or at the bottom-right corner,
// always within the room they leave, and a height that keeps the "Close"
// button in sight.
#include "desktop/widgets/job_window.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>

#include "../headless_frames.hpp"
#include "desktop/widgets/clickable_items.hpp"

namespace zelvo::desktop {
namespace {

using testing_support::HeadlessFrames;

struct PlaceCase {
  const char* name;
  std::optional<float> row_buttons_left;
  int slot;
  ImVec2 pos;  // expected, on a screen of 1460 x 670
  ImVec2 size;
};

class JobWindowPlace : public HeadlessFrames, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(JobWindowPlace, OpensAtItsSlotsPlace) {
  const PlaceCase& c = GetParam();
  bool open = true;
  const auto draw = [&](FrameContext& frame) {
    frame.row_buttons_left = c.row_buttons_left;
    draw_job_window({"Job", "job", 700, 420, 0, c.slot}, frame, open,
                    [] { ImGui::TextUnformatted("contents"); });
  };
  frame_with(start, draw);
  frame_with(start + std::chrono::milliseconds(16), draw);
  const ImGuiWindow* window = ImGui::FindWindowByName("Job");
  ASSERT_NE(window, nullptr);
  EXPECT_FLOAT_EQ(window->Pos.x, c.pos.x);
  EXPECT_FLOAT_EQ(window->Pos.y, c.pos.y);
  EXPECT_FLOAT_EQ(window->Size.x, c.size.x);
  EXPECT_FLOAT_EQ(window->Size.y, c.size.y);
  EXPECT_TRUE(open);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, JobWindowPlace,
    ::testing::Values(
        // Without row buttons, the bottom-right corner; each slot a step up and inwards.
        PlaceCase{"corner", std::nullopt, 0, {748, 238}, {700, 420}},
        PlaceCase{"corner_slot2", std::nullopt, 2, {668, 142}, {700, 420}},
        // Left of the row buttons, at full width where it fits...
        PlaceCase{"beside", 1000.0f, 0, {12, 238}, {700, 420}},
        // ...narrowed to the room left of them, its step inwards given up
        // for width...
        PlaceCase{"narrowed", 600.0f, 1, {12, 190}, {576, 420}},
        // ...however narrow that room is.
        PlaceCase{"narrow", 380.0f, 1, {12, 190}, {356, 420}}),
    [](const auto& info) { return std::string(info.param.name); });

// A default height far too small for its text rows is raised, so the
// "Close" button below a text area of that many rows stays in the window.
TEST_F(HeadlessFrames, AJobWindowIsNeverTooLowForItsTextRows) {
  bool open = true;
  const auto draw = [&](FrameContext& frame) {
    draw_job_window({"Tall", "tall", 400, 100, 18}, frame, open, [] {
      ImGui::Button("Copy");
      ImGui::Separator();
      for (int row = 0; row < 18; ++row) ImGui::TextUnformatted("a line of the text area");
    });
  };
  frame_with(start, draw);
  frame_with(start + std::chrono::milliseconds(16), draw);
  const ImGuiWindow* window = ImGui::FindWindowByName("Tall");
  ASSERT_NE(window, nullptr);
  EXPECT_GT(window->Size.y, 18 * ImGui::GetTextLineHeight());
  const auto close = find_item("tall:close");
  ASSERT_TRUE(close.has_value());
  EXPECT_LE(close->max.y, window->Pos.y + window->Size.y);
  EXPECT_LE(window->Pos.y + window->Size.y, ImGui::GetIO().DisplaySize.y);
}

}  // namespace
}  // namespace zelvo::desktop
