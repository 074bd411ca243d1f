// The About window on its own in headless frames: its place at the top-right,
// left of the items table's row buttons when they are drawn, and its
// "Close" button.
#include "desktop/about/about_window.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>

#include "../headless_frames.hpp"

namespace zelvo::desktop {
namespace {

using namespace std::chrono_literals;
using testing_support::HeadlessFrames;

struct PlaceCase {
  const char* name;
  std::optional<float> row_buttons_left;
  float right;  // expected right edge, on a screen 1460 wide
};

class AboutPlace : public HeadlessFrames, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(AboutPlace, KeepsClearOfTheRowButtons) {
  bool open = true;
  const auto draw = [&](FrameContext& frame) {
    frame.job_buttons_left = GetParam().row_buttons_left;
    draw_about_window(frame, open);
  };
  frame_with(start, draw);
  frame_with(start + 16ms, draw);
  const ImGuiWindow* window = ImGui::FindWindowByName("About");
  ASSERT_NE(window, nullptr);
  EXPECT_NEAR(window->Pos.x + window->Size.x, GetParam().right, 1.0f);
  EXPECT_FLOAT_EQ(window->Pos.y, 44.0f);
}

INSTANTIATE_TEST_SUITE_P(Places, AboutPlace,
                         ::testing::Values(PlaceCase{"no_row_buttons", std::nullopt, 1448},
                                           PlaceCase{"left_of_them", 900.0f, 888},
                                           PlaceCase{"beyond_the_screen", 1500.0f, 1448}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeadlessFrames, TheAboutWindowsCloseButtonClosesIt) {
  bool open = true;
  const auto draw = [&](FrameContext& frame) { draw_about_window(frame, open); };
  frame_with(start, draw);
  clock = start + 16ms;
  frame_with(clock, draw);
  const ImGuiWindow* window = ImGui::FindWindowByName("About");
  ASSERT_NE(window, nullptr);
  // The button is the last row, at the left.
  const ImVec2 padding = ImGui::GetStyle().WindowPadding;
  const ImVec2 on_close(window->Pos.x + padding.x + 4.0f,
                        window->Pos.y + window->Size.y - padding.y - 4.0f);
  click_at(on_close, draw);
  EXPECT_FALSE(open);
  frame_with(clock + 16ms, draw);
  EXPECT_FALSE(ImGui::FindWindowByName("About")->Active);
}

}  // namespace
}  // namespace zelvo::desktop
