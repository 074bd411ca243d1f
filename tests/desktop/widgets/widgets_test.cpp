// The shared widgets' behaviour beyond their colours (which the theme tests
// check): the status line's fixed height and its "details" tooltip, and
// items placed at the right end of a row without covering the one before.
#include "desktop/widgets/widgets.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "../headless_frames.hpp"
#include "desktop/widgets/clickable_items.hpp"

namespace zelvo::desktop {
namespace {

using testing_support::HeadlessFrames;

// Whether a tooltip window is drawn this frame.
bool tooltip_shown() {
  for (const ImGuiWindow* window : GImGui->Windows) {
    if (window->Active && (window->Flags & ImGuiWindowFlags_Tooltip)) return true;
  }
  return false;
}

// A short status and one of forty lines take the same room: the table below
// stays where it was, and only the long one is cut, with a "details" button
// whose tooltip holds the whole text.
TEST_F(HeadlessFrames, ALongStatusIsCutToItsLinesWithItsDetailsInATooltip) {
  const auto item = base.add_item("https://a.example/1", "2025-01-01T00:00:00Z");
  const std::string row_button = "summary:" + std::to_string(item);
  frame(start);
  std::string long_text;
  for (int i = 0; i < 40; ++i) long_text += "Error: line " + std::to_string(i) + " of the output\n";

  app.status = StatusLine::failure("Ingest failed: short");
  forget_items();
  next_frame();
  const auto short_row = find_item(row_button);
  ASSERT_TRUE(short_row.has_value());
  EXPECT_FALSE(find_item("status_details").has_value());

  app.status = StatusLine::failure("Ingest failed: " + long_text);
  forget_items();
  next_frame();
  const auto long_row = find_item(row_button);
  ASSERT_TRUE(long_row.has_value());
  EXPECT_FLOAT_EQ(long_row->min.y, short_row->min.y);
  const auto details = find_item("status_details");
  ASSERT_TRUE(details.has_value());

  EXPECT_FALSE(tooltip_shown());
  ImGui::GetIO().MousePos = details->centre();
  next_frame();
  next_frame();
  EXPECT_TRUE(tooltip_shown());
}

struct RowEndCase {
  const char* name;
  float first_width;  // of the item drawn before
  bool same_row;
};

class RightAligned : public HeadlessFrames, public ::testing::WithParamInterface<RowEndCase> {};

TEST_P(RightAligned, TakesTheRowsEndOnlyWhenTheLastItemLeavesRoom) {
  ImVec2 before_max, after_min, after_max;
  float content_right = 0.0f;
  frame_with(start, [&](FrameContext&) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 200));
    ImGui::Begin("row");
    ImGui::Dummy(ImVec2(GetParam().first_width, 20));
    before_max = ImGui::GetItemRectMax();
    right_aligned_after_last_item(100);
    ImGui::Dummy(ImVec2(100, 20));
    after_min = ImGui::GetItemRectMin();
    after_max = ImGui::GetItemRectMax();
    content_right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    ImGui::End();
  });
  EXPECT_FLOAT_EQ(after_max.x, content_right);
  if (GetParam().same_row) {
    EXPECT_LT(after_min.y, before_max.y);
    EXPECT_GT(after_min.x, before_max.x);
  } else {
    EXPECT_GE(after_min.y, before_max.y);
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, RightAligned,
                         ::testing::Values(RowEndCase{"short", 100, true},
                                           RowEndCase{"wide", 520, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo::desktop
