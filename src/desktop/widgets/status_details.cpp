/*
 * Shows the full status text in a job window at slot 0, with a Copy button and a read-only
 * multiline field that fills the space above Close. The open flag is local and starts true on each
 * frame. When the close box or the Close button clears it, app.status_details is reset, and that
 * stops the window from being drawn on later frames.
 */
#include "desktop/widgets/status_details.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "desktop/widgets/clickable_items.hpp"
#include "desktop/widgets/job_window.hpp"

namespace zelvo::desktop {
namespace {

constexpr int kTextRows = 8;

// The text fills the window above the "Close" row.
void details_text(std::string& text) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // Room kept below the field for the Close row: one frame height, two item spacings and one point
  // for the separator.
  const float footer = ImGui::GetFrameHeight() + style.ItemSpacing.y * 2.0f + 1.0f;
  // The field never drops below 8 text lines; a taller window gives it all the remaining height.
  const float height =
      std::max(ImGui::GetTextLineHeight() * kTextRows, ImGui::GetContentRegionAvail().y - footer);
  // A width of -1 fills the window's width; read-only still allows the text to be selected and
  // copied.
  ImGui::InputTextMultiline("##status_details_text", &text, ImVec2(-1.0f, height),
                            ImGuiInputTextFlags_ReadOnly);
  remember_item("status_details_window:text");
}

}  // namespace

void draw_status_details_window(ConsoleApp& app, const FrameContext& frame) {
  if (!app.status_details) return;
  bool open = true;
  draw_job_window({"Status details", "status_details_window", 700, 320, kTextRows}, frame, open,
                  [&] {
                    if (keyed_button("Copy", "status_details_window:copy")) {
                      ImGui::SetClipboardText(app.status_details->text.c_str());
                    }
                    ImGui::Separator();
                    details_text(app.status_details->text);
                  });
  if (!open) app.status_details.reset();
}

}  // namespace zelvo::desktop
