#include "desktop/widgets/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "desktop/look/fonts.hpp"
#include "desktop/look/theme_style.hpp"

namespace zelvo::desktop {

Rgb status_colour(const StatusLine& status) {
  return status.succeeded ? kSuccessStatus : kFailureStatus;
}

void draw_status_line(const std::optional<StatusLine>& status) {
  if (!status) return;
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(status_colour(*status)));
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

void text_cut_to_width(std::string_view text, float max_width) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  const ImVec2 size = ImGui::CalcTextSize(begin, end);
  const float width = std::max(0.0f, std::min(size.x, max_width));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, size.y));
  const ImVec2 corner(at.x + width, at.y + size.y);
  ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), at, corner, corner.x, corner.x, begin, end,
                            &size);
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

bool link_text_cut(std::string_view text, float max_width) {
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(kLinkColour));
  text_cut_to_width(text, max_width);
  ImGui::PopStyleColor();
  if (!ImGui::IsItemHovered()) return false;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y - 1.0f), ImVec2(max.x, max.y - 1.0f),
                                      ImGui::GetColorU32(to_imvec4(kLinkColour)));
  ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

bool begin_striped_grid(const FrameContext& frame, const char* id,
                        std::initializer_list<GridColumn> columns) {
  constexpr ImGuiTableFlags flags =
      ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_PadOuterX;
  if (!ImGui::BeginTable(id, static_cast<int>(columns.size()), flags)) return false;
  for (const GridColumn& column : columns) {
    ImGuiTableColumnFlags column_flags = ImGuiTableColumnFlags_WidthFixed;
    if (column.stretch) column_flags = ImGuiTableColumnFlags_WidthStretch;
    ImGui::TableSetupColumn(column.header, column_flags, column.stretch ? 1.0f : column.width);
  }
  ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
  int index = 0;
  for (const GridColumn& column : columns) {
    ImGui::TableSetColumnIndex(index++);
    ImGui::PushFont(font_for(frame, TextRole::Strong));
    ImGui::TableHeader(column.header);
    ImGui::PopFont();
  }
  return true;
}

namespace {

double linear(float channel) {
  return channel <= 0.04045f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const ImVec4& colour) {
  return 0.2126 * linear(colour.x) + 0.7152 * linear(colour.y) + 0.0722 * linear(colour.z);
}

constexpr double kReadableContrast = 4.5;

}  // namespace

double contrast_ratio(const ImVec4& a, const ImVec4& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

ImVec4 composited(const ImVec4& over, const ImVec4& under) {
  const float a = over.w;
  return ImVec4(over.x * a + under.x * (1 - a), over.y * a + under.y * (1 - a),
                over.z * a + under.z * (1 - a), 1.0f);
}

ImVec4 readable_text_on(const ImVec4& background, const ImVec4& preferred) {
  if (contrast_ratio(background, preferred) >= kReadableContrast) return preferred;
  const ImVec4 black(0, 0, 0, 1);
  const ImVec4 white(1, 1, 1, 1);
  return contrast_ratio(background, black) >= contrast_ratio(background, white) ? black : white;
}

ImVec4 label_text_colour(const ImGuiStyle& style, bool selected, bool hovered) {
  const ImVec4 text = style.Colors[ImGuiCol_Text];
  if (!selected && !hovered) return text;
  const ImGuiCol fill = hovered ? ImGuiCol_HeaderHovered : ImGuiCol_Header;
  return readable_text_on(composited(style.Colors[fill], style.Colors[ImGuiCol_WindowBg]), text);
}

bool selectable_label(const char* label, bool selected, bool fit_to_text) {
  // The label's background is known before it is drawn: the selection
  // colour, or the hover colour while the pointer is over it.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
  const ImVec2 size(fit_to_text ? text.x : ImGui::GetContentRegionAvail().x, text.y);
  const bool hovered = ImGui::IsWindowHovered() &&
                       ImGui::IsMouseHoveringRect(at, ImVec2(at.x + size.x, at.y + size.y));
  ImGui::PushStyleColor(ImGuiCol_Text, label_text_colour(ImGui::GetStyle(), selected, hovered));
  const bool clicked = ImGui::Selectable(label, selected, 0, fit_to_text ? text : ImVec2(0, 0));
  ImGui::PopStyleColor();
  return clicked;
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
