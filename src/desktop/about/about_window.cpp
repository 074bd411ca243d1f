/*
 * Draws the About window when `open` is set: a fixed, auto-sized panel near the top-right of the
 * display with a heading, version, contact and one line of text. Pressing Close clears `open`, so
 * the window is gone from the next frame on.
 */
#include "desktop/about/about_window.hpp"

#include <imgui.h>

#include <algorithm>

#include "desktop/data/update_info.hpp"
#include "desktop/look/settings.hpp"
#include "desktop/look/theme_style.hpp"
#include "desktop/widgets/widgets.hpp"

namespace zelvo::desktop {
namespace {

constexpr float kMargin = 12.0f;

}  // namespace

void draw_about_window(FrameContext& frame, bool& open) {
  if (!open) return;
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  // At the top-right, but left of the items table's row buttons when the
  // frame drew them, so it never covers them.
  float right = screen.x - kMargin;
  if (frame.job_buttons_left) right = std::min(right, *frame.job_buttons_left - kMargin);
  // The pivot (1, 0) anchors the window's top-right corner at `right`, 44 pixels below the top, so
  // the window grows leftwards as its content widens.
  ImGui::SetNextWindowPos(ImVec2(right, 44.0f), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imvec4(Rgb{22, 22, 26}));
  constexpr ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin("About", nullptr, flags)) {
    text_in(frame, TextRole::Heading, settings::kAboutHeading);
    ImGui::Separator();
    // The version is printed with an explicit length, so it needs no terminating NUL.
    ImGui::Text("Version: %.*s", static_cast<int>(kConsoleVersion.size()), kConsoleVersion.data());
    ImGui::Dummy(ImVec2(0, 6.0f));
    ImGui::Text("Contact: %s", settings::kAboutContact);
    ImGui::Dummy(ImVec2(0, 4.0f));
    ImGui::TextUnformatted(settings::kAboutLine);
    ImGui::Dummy(ImVec2(0, 8.0f));
    if (readable_button("Close")) open = false;
  }
  // End and PopStyleColor run even when Begin returns false: ImGui needs End after every Begin,
  // and the pushed colour must be popped either way.
  ImGui::End();
  ImGui::PopStyleColor();
}

}  // namespace zelvo::desktop
