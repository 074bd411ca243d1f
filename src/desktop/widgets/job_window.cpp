#include "desktop/widgets/job_window.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "desktop/look/theme_style.hpp"
#include "desktop/widgets/clickable_items.hpp"
#include "desktop/widgets/widgets.hpp"

namespace zelvo::desktop {

namespace {

constexpr float kScreenMargin = 12.0f;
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

namespace {

// The room job windows open in: below the toolbar and the status line, above
// the screen's bottom edge, and left of the items table's row buttons when
// the frame drew them (else as far as the screen's right edge), within the
// screen's margin.
ImRect job_window_room(const FrameContext& frame) {
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  const float right = frame.row_buttons_left ? *frame.row_buttons_left : screen.x;
  const float top = std::max(frame.toolbar_bottom, frame.status_line_bottom);
  const ImVec2 min(kScreenMargin, top + kScreenMargin);
  const ImVec2 max(std::max(min.x, right - kScreenMargin),
                   std::max(min.y, screen.y - kScreenMargin));
  return ImRect(min, max);
}

}  // namespace

void place_job_window(const FrameContext& frame, ImVec2 size, int slot) {
  const ImRect room = job_window_room(frame);
  const ImVec2 fitted(std::min(size.x, room.GetWidth()), std::min(size.y, room.GetHeight()));
  // Each slot a step inwards and up, as far as the room allows.
  const ImVec2 step(std::min(kSlotStep.x * static_cast<float>(slot), room.GetWidth() - fitted.x),
                    std::min(kSlotStep.y * static_cast<float>(slot), room.GetHeight() - fitted.y));
  // Beside the row buttons, from the left; without them, from the right.
  const bool from_left = frame.row_buttons_left.has_value();
  const ImVec2 corner(from_left ? room.Min.x + step.x : room.Max.x - step.x, room.Max.y - step.y);
  ImGui::SetNextWindowPos(corner, ImGuiCond_Appearing, ImVec2(from_left ? 0.0f : 1.0f, 1.0f));
  ImGui::SetNextWindowSize(fitted, ImGuiCond_Appearing);
}

float job_window_room_height(const FrameContext& frame) {
  return job_window_room(frame).GetHeight();
}

bool begin_job_window(const JobWindow& window, const FrameContext& frame, bool& open) {
  place_job_window(frame, ImVec2(window.width, window.height), window.slot);
  // Never so low that the text rows push "Close" out, unless the room
  // itself is lower: then the window scrolls.
  const float lowest =
      std::min(min_window_height(window.min_text_rows), job_window_room_height(frame));
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, lowest), ImVec2(FLT_MAX, FLT_MAX));
  if (!ImGui::Begin(window.title, &open, ImGuiWindowFlags_NoCollapse)) return false;
  remember_window(std::string(window.key) + ":window");
  return true;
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

bool regenerate_button(std::string_view key, const char* read_only_effect) {
  const bool clicked = keyed_button("Regenerate", key);
  if (read_only_effect && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", read_only_effect);
  return clicked;
}

void read_only_regenerate_note(std::string_view key, const char* read_only_effect, Rgb colour) {
  if (!read_only_effect) return;
  wrapped_text_in(colour, read_only_effect);
  remember_item(key);
}

}  // namespace zelvo::desktop
