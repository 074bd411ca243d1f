/*
 * Draws the console's two panels as fixed, undecorated ImGui windows that fill the display: a top
 * panel with the heading, the Items/IOCs switch and the About button, and below it a central panel
 * with the count line and the current view's status. `top_panel_height` sets both the top panel's
 * height and where the central panel begins, so the two stay flush.
 */
#include "desktop/panels.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "desktop/settings.hpp"
#include "desktop/theme_style.hpp"
#include "desktop/widgets.hpp"

namespace zelvo::desktop {
namespace {

// Horizontal and vertical padding inside each panel, in points; the vertical part also enters the
// top panel's height.
const ImVec2 kPanelMargin{8.0f, 4.0f};

// The panels cannot be moved, raised or saved to the ini file, so they stay where this code puts
// them every frame.
constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;

// Opens the panel window `name` over the given screen rectangle.
void begin_panel(const char* name, const ConsoleApp& app, ImVec2 position, ImVec2 size,
                 ImGuiWindowFlags extra = 0) {
  ImGui::SetNextWindowPos(position);
  ImGui::SetNextWindowSize(size);
  // The style changes are pushed before Begin so that this window takes its flat corners, border,
  // padding and background from them.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, kPanelMargin);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, panel_background(app.theme));
  ImGui::Begin(name, nullptr, kPanelFlags | extra);
  // Popped right after Begin: the window has already taken these values, and the contents drawn
  // inside it keep the normal style; the 3 matches the three pushed variables.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
}

// Draws a one-pixel vertical line of frame height, then a 1-point dummy so the layout moves past
// it, and keeps the next item on the same line.
void vertical_separator() {
  ImGui::SameLine();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float height = ImGui::GetFrameHeight();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y), ImVec2(at.x, at.y + height),
                                      ImGui::GetColorU32(ImGuiCol_Separator));
  ImGui::Dummy(ImVec2(1.0f, height));
  ImGui::SameLine();
}

void view_switch(ConsoleApp& app) {
  // Two selectables; clicking one sets `ioc_view`, and the one whose value equals `ioc_view` shows
  // as selected.
  for (const bool iocs : {false, true}) {
    const char* label = iocs ? "IOCs" : "Items";
    ImGui::SameLine();
    if (ImGui::Selectable(label, app.ioc_view == iocs, 0, ImGui::CalcTextSize(label))) {
      app.ioc_view = iocs;
    }
  }
}

// The menu row at the right end of the top panel: the About button.
void draw_menu_row(ConsoleApp& app) {
  // The button's width is the "?" text plus frame padding on both sides, so SameLine can place it
  // flush with the right edge of the content region.
  const float width = ImGui::CalcTextSize("?").x + ImGui::GetStyle().FramePadding.x * 2.0f;
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - width);
  if (ImGui::Button("?")) app.about_open = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("About");
}

void draw_status_line(const std::optional<std::string>& status) {
  // Without a status nothing is drawn, not even the separator.
  if (!status) return;
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(status_colour(*status)));
  ImGui::TextWrapped("%s", status->c_str());
  ImGui::PopStyleColor();
  ImGui::Separator();
}

// For example 100 loaded rows out of 2534 stored give "Showing 100 of 2534 items"; during a search
// with 7 hits the line reads "Showing 7 of 7 items".
std::string count_line(const ConsoleApp& app) {
  if (app.ioc_view) return "Showing " + std::to_string(app.ioc_rows.size()) + " IOCs";
  if (app.search_active) {
    const auto hits = std::to_string(app.search_hits.size());
    return "Showing " + hits + " of " + hits + " items";
  }
  return "Showing " + std::to_string(app.item_rows.size()) + " of " +
         std::to_string(app.total_items) + " items";
}

}  // namespace

// The taller of a widget frame and the heading font, plus the margin above and below: with a frame
// height of 19 and a heading font of 18 this gives 19 + 8 = 27.
float top_panel_height(const FrameContext& frame) {
  const ImFont* heading = font_for(frame, TextRole::Heading);
  const float tallest =
      std::max(ImGui::GetFrameHeight(), heading ? heading->FontSize : ImGui::GetFontSize());
  return tallest + kPanelMargin.y * 2.0f;
}

void draw_top_panel(ConsoleApp& app, FrameContext& frame) {
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  begin_panel(kTopPanel, app, ImVec2(0, 0), ImVec2(screen.x, top_panel_height(frame)));
  ImGui::AlignTextToFramePadding();
  text_in(frame, TextRole::Heading, settings::kHeader);
  vertical_separator();
  view_switch(app);
  vertical_separator();
  draw_menu_row(app);
  ImGui::End();
}

void draw_central_panel(ConsoleApp& app, FrameContext& frame) {
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  const float top = top_panel_height(frame);
  // The central panel starts right under the top panel and takes the rest of the display's height.
  begin_panel(kCentralPanel, app, ImVec2(0, top), ImVec2(screen.x, screen.y - top),
              ImGuiWindowFlags_HorizontalScrollbar);
  text_in(frame, TextRole::Body, count_line(app));
  ImGui::Separator();
  // Shows the status of the view on screen: `ioc_status` for IOCs, `status` for items.
  draw_status_line(app.ioc_view ? app.ioc_status : app.status);
  ImGui::End();
}

}  // namespace zelvo::desktop
