// The busy overlay in the console's headless frames: the panels dimmed
// behind it, its box in front at the centre, and input still reaching the
// panels through the dimmed layer.
#include "desktop/widgets/overlay.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

#include "../headless_frames.hpp"

namespace zelvo::desktop {
namespace {

using testing_support::HeadlessFrames;

// The place of window `name` from back to front among the active windows, or
// -1 when it is not drawn.
int display_place(std::string_view name) {
  const ImVector<ImGuiWindow*>& windows = GImGui->Windows;
  for (int i = 0; i < windows.Size; ++i) {
    if (windows[i]->Active && name == windows[i]->Name) return i;
  }
  return -1;
}

TEST_F(HeadlessFrames, TheOverlayDimsThePanelsAndCentresItsBoxInFront) {
  frame(start);
  app.ingest.busy = app.ingest.overlay = true;
  next_frame();
  next_frame();

  const int dim = display_place("##dim_ingest");
  const int box = display_place("##busy_ingest");
  ASSERT_GE(dim, 0);
  ASSERT_GE(box, 0);
  for (const char* panel : {"##top_panel", "##central_panel"}) {
    const int place = display_place(panel);
    ASSERT_GE(place, 0) << panel;
    EXPECT_LT(place, dim) << panel;
  }
  EXPECT_LT(dim, box);
  const ImGuiWindow* drawn = ImGui::FindWindowByName("##busy_ingest");
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  EXPECT_NEAR(drawn->Pos.x + drawn->Size.x * 0.5f, screen.x * 0.5f, 1.0f);
  EXPECT_NEAR(drawn->Pos.y + drawn->Size.y * 0.5f, screen.y * 0.5f, 1.0f);

  // A click on the panels goes through the dimmed layer.
  ASSERT_FALSE(app.ioc_view);
  click("view:iocs");
  EXPECT_TRUE(app.ioc_view);
  EXPECT_TRUE(app.ingest.overlay);
}

}  // namespace
}  // namespace zelvo::desktop
