/*
 * Shared drawing helpers for the desktop panels. They draw a status line in its outcome's colour,
 * link text with a hover underline, text cut with an ellipsis, text in a font picked by role, a
 * striped table with a strong-font header row, and a spinner driven by the frame's clock. Every
 * colour, wrap or font the helpers push is popped before they return, so callers get no leftover
 * ImGui style state. font_for is the single place fonts are resolved, and text_in and
 * begin_striped_grid go through it.
 */
#include "desktop/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "desktop/fonts.hpp"
#include "desktop/theme_style.hpp"

namespace zelvo::desktop {

Rgb status_colour(const StatusLine& status) {
  return status.succeeded ? kSuccessStatus : kFailureStatus;
}

void draw_status_line(const std::optional<StatusLine>& status) {
  // Without a status nothing is drawn at all, not even the separator.
  if (!status) return;
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(status_colour(*status)));
  // A wrap position of 0 wraps at the window's content edge, so a long status breaks onto more
  // lines instead of running off to the right.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(status->text.data(), status->text.data() + status->text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::Separator();
}

std::string drawable_label(const FrameContext& frame, std::string_view text) {
  if (frame.fonts) return drawable(text, frame.fonts->emoji);
  static const auto stand_ins = emoji_stand_ins();
  return drawable(text, stand_ins);
}

bool link_text(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(kLinkColour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  // Underline, hand cursor and click all depend on the text item just drawn, so an unhovered link
  // is never reported as clicked.
  if (!ImGui::IsItemHovered()) return false;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  // The underline sits one point above the item's bottom edge, in the link colour.
  ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y - 1.0f), ImVec2(max.x, max.y - 1.0f),
                                      ImGui::GetColorU32(to_imvec4(kLinkColour)));
  ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

void text_cut_to_width(std::string_view text, float max_width) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  const ImVec2 size = ImGui::CalcTextSize(begin, end);
  // The reserved width is the smaller of the text's own width and max_width: text 180 wide with
  // max_width 120 reserves 120 and is ellipsised.
  const float width = std::min(size.x, max_width);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The Dummy reserves layout space and makes an item, so hover tests and the next cursor position
  // follow it while the text goes straight into the draw list.
  ImGui::Dummy(ImVec2(width, size.y));
  const ImVec2 corner(at.x + width, at.y + size.y);
  // Clipping and the ellipsis both stop at the right edge corner.x; passing the measured size
  // spares a second measurement.
  ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), at, corner, corner.x, corner.x, begin, end,
                            &size);
}

ImFont* font_for(const FrameContext& frame, TextRole role) {
  // Null here makes PushFont use the toolkit's default font.
  if (!frame.fonts) return nullptr;
  switch (role) {
    case TextRole::Strong:
      // Each role falls back to the body font when its own font did not load.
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

bool begin_striped_grid(const FrameContext& frame, const char* id,
                        std::initializer_list<const char*> headers) {
  constexpr ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit |
                                    ImGuiTableFlags_NoHostExtendX | ImGuiTableFlags_PadOuterX;
  if (!ImGui::BeginTable(id, static_cast<int>(headers.size()), flags)) return false;
  // The header row is filled cell by cell, each header in the strong font.
  ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
  int column = 0;
  for (const char* header : headers) {
    ImGui::TableSetColumnIndex(column++);
    ImGui::PushFont(font_for(frame, TextRole::Strong));
    ImGui::TableHeader(header);
    ImGui::PopFont();
  }
  return true;
}

void spinner(FrameContext& frame, float size) {
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  // The radius stays 2 points inside the box so the 2.5-point stroke fits; a size of 28 gives a
  // radius of 12.
  const float radius = size * 0.5f - 2.0f;
  const ImVec2 centre(corner.x + size * 0.5f, corner.y + size * 0.5f);
  const auto seconds = std::chrono::duration<float>(frame.now.time_since_epoch()).count();
  // The arc turns 6 radians per second, wrapped into one turn: at 1 s it starts at 6.0, and at 2 s
  // at 12 − 2π ≈ 5.72.
  const float start = std::fmod(seconds * 6.0f, 2.0f * std::numbers::pi_v<float>);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The arc spans 4 radians of the circle, drawn in 24 segments.
  draw->PathArcTo(centre, radius, start, start + 4.0f, 24);
  draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.5f);
  // Asking for the next frame keeps the spinner turning even when nothing else causes a redraw.
  frame.request_frame();
}

}  // namespace zelvo::desktop
