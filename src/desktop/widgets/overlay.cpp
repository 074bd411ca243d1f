/*
 * Draws a busy overlay from two windows per job id. The first is a full-screen, input-less window
 * that paints a translucent black rectangle and is sent to the back. The second is a centred,
 * auto-sized box holding a spinner above its label. The named panel windows are pushed further
 * back than the dim layer so it covers them, and the box is brought to the front. Window names
 * include the id, so different jobs keep separate windows.
 */
#include "desktop/widgets/overlay.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "desktop/widgets/widgets.hpp"

namespace zelvo::desktop {
namespace {

constexpr float kSpinnerSize = 28.0f;

// Dims the whole screen on a layer just above the panels and below every
// other window.
void dim_screen(std::string_view id) {
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(screen);
  constexpr ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground |
      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
      ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  const std::string name = "##dim_" + std::string(id);
  ImGui::Begin(name.c_str(), nullptr, flags);
  // An alpha of 160 out of 255 darkens the panels without hiding them.
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), screen, IM_COL32(0, 0, 0, 160));
  // The dim layer is sent back first, so the panels sent back after it end up behind it.
  ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
  ImGui::End();
}

}  // namespace

void draw_busy_overlay(FrameContext& frame, std::string_view id, std::string_view label) {
  dim_screen(id);
  // The panels go back behind the dimmed layer.
  for (const char* panel : {"##central_panel", "##top_panel"}) {
    // Panels that do not exist yet are skipped; sending them back in this order leaves the top
    // panel hindmost, then the central panel, then the dim layer.
    if (ImGuiWindow* window = ImGui::FindWindowByName(panel)) {
      ImGui::BringWindowToDisplayBack(window);
    }
  }

  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  // A pivot of 0.5, 0.5 re-centres the box on the screen every frame.
  ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f, screen.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_AlwaysAutoResize |
                                     ImGuiWindowFlags_NoSavedSettings |
                                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  const std::string name = "##busy_" + std::string(id);
  ImGui::Begin(name.c_str(), nullptr, flags);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  // The content width is the wider of the spinner and the label, and both are centred in it: a
  // 100-point label shifts the spinner right by (100 − 28) / 2 = 36.
  const float width =
      std::max(kSpinnerSize, ImGui::CalcTextSize(label.data(), label.data() + label.size()).x);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - kSpinnerSize) * 0.5f);
  spinner(frame, kSpinnerSize);
  // An 8-point gap separates the spinner from the label.
  ImGui::Dummy(ImVec2(0, 8.0f));
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                       (width - ImGui::CalcTextSize(label.data(), label.data() + label.size()).x) *
                           0.5f);
  text_in(frame, TextRole::Body, label);
  ImGui::End();
}

}  // namespace zelvo::desktop
