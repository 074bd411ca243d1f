/*
 * Lays out the two fixed panel windows. The top panel sits at the origin, spans the display width
 * and has a height fitted by the toolkit. The central panel starts at the height the toolkit holds
 * for the top panel's window and fills the rest of the display. It also records that boundary in
 * the frame context as toolbar_bottom.
 */
#include "desktop/panels/panels.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "desktop/look/theme_style.hpp"
#include "desktop/panels/central_panel.hpp"
#include "desktop/panels/toolbar.hpp"
#include "desktop/widgets/widgets.hpp"

namespace zelvo::desktop {
namespace {

// Used as the window padding and, doubled vertically, in the fallback height.
const ImVec2 kPanelMargin{8.0f, 4.0f};

// No title bar, moving or stored settings, and focus never raises the panels above other windows.
constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;

// Opens the panel window `name` over the given screen rectangle.
void begin_panel(const char* name, const ConsoleApp& app, ImVec2 position, ImVec2 size,
                 ImGuiWindowFlags extra = 0) {
  ImGui::SetNextWindowPos(position);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, kPanelMargin);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, panel_background(app.theme));
  ImGui::Begin(name, nullptr, kPanelFlags | extra);
  // The style is needed only while Begin reads it, so it is popped at once and the panel's
  // contents use the normal style. The count of 3 matches the three pushes.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
}

}  // namespace

float top_panel_height(const FrameContext& frame) {
  // The panel fits its height to what it drew; before its first frame it
  // takes one row.
  if (const ImGuiWindow* drawn = ImGui::FindWindowByName(kTopPanel)) {
    // A zero height means the toolkit has no measured size yet, so the estimate below is used.
    if (drawn->Size.y > 0.0f) return drawn->Size.y;
  }
  const ImFont* heading = font_for(frame, TextRole::Heading);
  // Example: a frame height of 20 and a heading font of 24 give 24 + 4 × 2 = 32.
  const float tallest =
      std::max(ImGui::GetFrameHeight(), heading ? heading->FontSize : ImGui::GetFontSize());
  return tallest + kPanelMargin.y * 2.0f;
}

void draw_top_panel(ConsoleApp& app, FrameContext& frame) {
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  // A height of 0 makes the toolkit fit the panel to its rows.
  begin_panel(kTopPanel, app, ImVec2(0, 0), ImVec2(screen.x, 0.0f));
  draw_toolbar_row(app, frame);
  ImGui::End();
}

void draw_central_panel(ConsoleApp& app, FrameContext& frame) {
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  const float top = top_panel_height(frame);
  // Kept in the frame for whatever is placed relative to the toolbar later in this frame.
  frame.toolbar_bottom = top;
  // The horizontal scrollbar lets wide tables scroll instead of being clipped.
  begin_panel(kCentralPanel, app, ImVec2(0, top), ImVec2(screen.x, screen.y - top),
              ImGuiWindowFlags_HorizontalScrollbar);
  draw_central_contents(app, frame);
  ImGui::End();
}

}  // namespace zelvo::desktop
