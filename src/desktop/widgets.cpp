#include "desktop/widgets.hpp"

#include <cmath>
#include <numbers>

namespace zelvo::desktop {

Rgb status_colour(std::string_view text) {
  return text.starts_with("\u2714") ? kSuccessStatus : kFailureStatus;
}

ImFont* font_for(const FrameContext& frame, TextRole role) {
  if (!frame.fonts) return nullptr;
  switch (role) {
    case TextRole::Strong:
      return frame.fonts->strong ? frame.fonts->strong : frame.fonts->body;
    case TextRole::Heading:
      return frame.fonts->heading ? frame.fonts->heading : frame.fonts->body;
    case TextRole::Mono:
      return frame.fonts->mono ? frame.fonts->mono : frame.fonts->body;
    case TextRole::Body:
      break;
  }
  return frame.fonts->body;
}

void text_in(const FrameContext& frame, TextRole role, std::string_view text) {
  ImGui::PushFont(font_for(frame, role));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopFont();
}

void spinner(FrameContext& frame, float size) {
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  const float radius = size * 0.5f - 2.0f;
  const ImVec2 centre(corner.x + size * 0.5f, corner.y + size * 0.5f);
  const auto seconds = std::chrono::duration<float>(frame.now.time_since_epoch()).count();
  const float start = std::fmod(seconds * 6.0f, 2.0f * std::numbers::pi_v<float>);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->PathArcTo(centre, radius, start, start + 4.0f, 24);
  draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.5f);
  frame.request_frame();
}

}  // namespace zelvo::desktop
