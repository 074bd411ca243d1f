#include "desktop/widgets/job_window.hpp"

#include <algorithm>
#include <cfloat>
#include <string>

#include "desktop/look/theme_style.hpp"
#include "desktop/widgets/clickable_items.hpp"
#include "desktop/widgets/widgets.hpp"

namespace zelvo::desktop {

namespace {

constexpr float kScreenMargin = 12.0f;
// Narrower than this, a window beside the row buttons is not worth it.
constexpr float kNarrowestWindow = 320.0f;
// How far each job window's place lies from the one before: enough to leave
// the earlier window's "Close" row and left edge in sight.
const ImVec2 kSlotStep{40.0f, 48.0f};

// The title bar, the top row of controls, two separators with their spacing,
// the "Close" row and a text area of `rows` lines with its inner margins.
float min_window_height(int rows) {
  if (rows <= 0) return 0.0f;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float chrome = ImGui::GetFrameHeight() * 3.0f + style.ItemSpacing.y * 6.0f +
                       style.WindowPadding.y * 2.0f + style.FramePadding.y * 2.0f + 16.0f;
  return ImGui::GetTextLineHeightWithSpacing() * static_cast<float>(rows) + chrome;
}

}  // namespace

void place_job_window(const FrameContext& frame, ImVec2 size, int slot) {
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  const ImVec2 step(kSlotStep.x * static_cast<float>(slot), kSlotStep.y * static_cast<float>(slot));
  const float room = frame.row_buttons_left
                         ? *frame.row_buttons_left - kScreenMargin * 2.0f - step.x
                         : 0.0f;
  if (room >= kNarrowestWindow) {
    ImGui::SetNextWindowPos(ImVec2(kScreenMargin + step.x, screen.y - kScreenMargin - step.y),
                            ImGuiCond_Appearing, ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowSize(ImVec2(std::min(size.x, room), size.y), ImGuiCond_Appearing);
  } else {
    ImGui::SetNextWindowPos(
        ImVec2(screen.x - kScreenMargin - step.x, screen.y - kScreenMargin - step.y),
        ImGuiCond_Appearing, ImVec2(1.0f, 1.0f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Appearing);
  }
}

bool begin_job_window(const JobWindow& window, const FrameContext& frame, bool& open) {
  place_job_window(frame, ImVec2(window.width, window.height), window.slot);
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, min_window_height(window.min_text_rows)),
                                      ImVec2(FLT_MAX, FLT_MAX));
  return ImGui::Begin(window.title, &open, ImGuiWindowFlags_NoCollapse);
}

void end_job_window(const JobWindow& window, bool& open) {
  ImGui::Separator();
  const bool close = keyed_button("Close", std::string(window.key) + ":close");
  ImGui::End();
  if (close) open = false;
}

void busy_line(FrameContext& frame, std::string_view label, std::optional<Rgb> colour) {
  ImGui::AlignTextToFramePadding();
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(*colour));
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  if (colour) ImGui::PopStyleColor();
  ImGui::SameLine();
  spinner(frame, ImGui::GetFrameHeight());
}

void wrapped_text_in(Rgb colour, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(colour));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

bool keyed_button(const char* label, std::string_view key) {
  const bool clicked = readable_button(label);
  remember_item(key);
  return clicked;
}

}  // namespace zelvo::desktop
