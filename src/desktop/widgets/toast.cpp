/*
 * Shows a centred toast box whose background opacity follows toast_opacity, and clears
 * app.toast.text once its lifetime has passed. Until the fade begins it asks for a single frame at
 * the moment the fade starts; during the fade it asks for every frame. The three style vars and
 * one colour pushed for the box are popped after End, whether or not Begin drew anything.
 */
#include "desktop/widgets/toast.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "desktop/look/theme_style.hpp"
#include "desktop/widgets/widgets.hpp"

namespace zelvo::desktop {

std::optional<std::uint8_t> toast_opacity(std::chrono::nanoseconds age) {
  using std::chrono::nanoseconds;
  // At 3 s or older there is nothing to draw.
  if (age >= kToastLifetime) return std::nullopt;
  // Negative ages count as zero, so a toast stamped in the future shows at full opacity.
  const nanoseconds left = kToastLifetime - std::max(age, nanoseconds(0));
  if (left >= kToastFade) return 220;
  // A linear fade over the last 400 ms: with 200 ms left, 200e6 × 220 / 400e6 = 110.
  return static_cast<std::uint8_t>(left.count() * 220 / nanoseconds(kToastFade).count());
}

void draw_toast(ConsoleApp& app, FrameContext& frame) {
  if (!app.toast.text) return;
  const auto age = frame.now - app.toast.since;
  const auto opacity = toast_opacity(age);
  if (!opacity) {
    app.toast.text.reset();
    return;
  }
  // The fading is drawn frame by frame; until it starts one frame is enough.
  if (age + kToastFade < kToastLifetime) {
    // Before the fade, a single wake-up at since + 2.6 s is enough.
    frame.request_frame_at(app.toast.since + kToastLifetime - kToastFade);
  } else {
    frame.request_frame();
  }

  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f, screen.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 16));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imvec4(Rgb{20, 20, 20}, *opacity));
  constexpr ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing;
  if (ImGui::Begin("export_toast_center", nullptr, flags)) {
    // A confirmation hidden behind the window that asked for it is no
    // confirmation: the toast is kept in front of every window.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(Rgb{255, 255, 255}));
    text_in(frame, TextRole::Strong, *app.toast.text);
    ImGui::PopStyleColor();
  }
  // End is called whether or not Begin returned true, as ImGui requires.
  ImGui::End();
  ImGui::PopStyleColor();
  // Pops the three style vars pushed above.
  ImGui::PopStyleVar(3);
}

}  // namespace zelvo::desktop
