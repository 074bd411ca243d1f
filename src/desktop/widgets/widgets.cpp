#include "desktop/widgets/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "desktop/look/fonts.hpp"
#include "desktop/look/theme_style.hpp"
#include "desktop/widgets/clickable_items.hpp"

namespace zelvo::desktop {

Rgb status_colour(const StatusLine& status) {
  return status.succeeded ? kSuccessStatus : kFailureStatus;
}

namespace {

void wrapped_text(std::string_view text, float wrap_width) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
}

// The whole status text in a tooltip, wrapped to a readable width.
void status_details(const StatusLine& status) {
  ImGui::BeginTooltip();
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(status_colour(status)));
  wrapped_text(status.text, ImGui::GetIO().DisplaySize.x * 0.6f);
  ImGui::PopStyleColor();
  ImGui::EndTooltip();
}

}  // namespace

void draw_status_line(const std::optional<StatusLine>& status) {
  if (!status) return;
  const std::string_view text = status->text;
  const float height = ImGui::GetTextLineHeight() * kStatusLines;
  const float width = ImGui::GetContentRegionAvail().x;
  const bool cut = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, width).y >
                   height + 0.5f;
  const char* details = "details";
  const float details_width =
      cut ? ImGui::CalcTextSize(details).x + ImGui::GetStyle().FramePadding.x * 2.0f +
                ImGui::GetStyle().ItemSpacing.x
          : 0.0f;
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoScrollbar |
                                      ImGuiWindowFlags_NoScrollWithMouse |
                                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav;
  ImGui::BeginChild("##status_line", ImVec2(width, height), false, kFlags);
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(status_colour(*status)));
  wrapped_text(text, std::max(1.0f, width - details_width));
  ImGui::PopStyleColor();
  if (cut) {
    ImGui::SetCursorPos(ImVec2(width - details_width + ImGui::GetStyle().ItemSpacing.x, 0.0f));
    readable_button(details, ButtonSize::Small);
    remember_item("status_details");
  }
  const bool hovered = ImGui::IsWindowHovered();
  ImGui::EndChild();
  if (cut && hovered) status_details(*status);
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
    readable_table_header(column.header);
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

namespace {

ImGuiCol fill_slot(WidgetKind kind, WidgetState state) {
  const bool button = kind == WidgetKind::Button;
  switch (state) {
    case WidgetState::Hovered:
      return button ? ImGuiCol_ButtonHovered : ImGuiCol_HeaderHovered;
    case WidgetState::Active:
      return button ? ImGuiCol_ButtonActive : ImGuiCol_HeaderActive;
    case WidgetState::Selected:
      return button ? ImGuiCol_Button : ImGuiCol_Header;
    case WidgetState::Plain:
      break;
  }
  if (button) return ImGuiCol_Button;
  if (kind == WidgetKind::TableHeader) return ImGuiCol_TableHeaderBg;
  return kind == WidgetKind::MenuItem ? ImGuiCol_PopupBg : ImGuiCol_WindowBg;
}

ImVec4 opaque(ImVec4 colour) {
  colour.w = 1.0f;
  return colour;
}

// The state a widget of `id` and `size`, drawn at the cursor, is drawn in
// this frame: known before it is drawn, so its text colour can follow.
WidgetState state_at_cursor(ImGuiID id, ImVec2 size, bool selected) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool hovered = ImGui::IsWindowHovered() &&
                       ImGui::IsMouseHoveringRect(at, ImVec2(at.x + size.x, at.y + size.y));
  const bool held = ImGui::GetActiveID() == id;
  if (held && hovered) return WidgetState::Active;
  if (hovered) return WidgetState::Hovered;
  return selected ? WidgetState::Selected : WidgetState::Plain;
}

void push_text_for(WidgetKind kind, WidgetState state) {
  ImGui::PushStyleColor(ImGuiCol_Text, widget_text_colour(ImGui::GetStyle(), kind, state));
}

}  // namespace

ImVec4 widget_fill(const ImGuiStyle& style, WidgetKind kind, WidgetState state) {
  const ImVec4 under = opaque(style.Colors[kind == WidgetKind::MenuItem ? ImGuiCol_PopupBg
                                                                        : ImGuiCol_WindowBg]);
  return composited(style.Colors[fill_slot(kind, state)], under);
}

ImVec4 widget_text_colour(const ImGuiStyle& style, WidgetKind kind, WidgetState state) {
  return readable_text_on(widget_fill(style, kind, state), style.Colors[ImGuiCol_Text]);
}

ImVec4 label_text_colour(const ImGuiStyle& style, bool selected, bool hovered) {
  const ImVec4 text = style.Colors[ImGuiCol_Text];
  if (!selected && !hovered) return text;
  return widget_text_colour(style, WidgetKind::Selectable,
                            hovered ? WidgetState::Hovered : WidgetState::Selected);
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

bool readable_button(const char* label, ButtonSize size) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
  const float padding_y = size == ButtonSize::Small ? 0.0f : style.FramePadding.y;
  const ImVec2 extent(text.x + style.FramePadding.x * 2.0f, text.y + padding_y * 2.0f);
  push_text_for(WidgetKind::Button, state_at_cursor(ImGui::GetID(label), extent, false));
  const bool clicked = size == ButtonSize::Small ? ImGui::SmallButton(label) : ImGui::Button(label);
  ImGui::PopStyleColor();
  return clicked;
}

bool readable_menu_item(const char* label) {
  const ImVec2 extent(ImGui::GetContentRegionAvail().x, ImGui::GetTextLineHeight());
  push_text_for(WidgetKind::MenuItem, state_at_cursor(ImGui::GetID(label), extent, false));
  const bool clicked = ImGui::MenuItem(label);
  ImGui::PopStyleColor();
  return clicked;
}

bool readable_begin_menu(const char* label) {
  // An open menu's entry is drawn selected.
  const ImVec2 extent(ImGui::GetContentRegionAvail().x, ImGui::GetTextLineHeight());
  const bool open = ImGui::IsPopupOpen(label);
  push_text_for(WidgetKind::MenuItem, state_at_cursor(ImGui::GetID(label), extent, open));
  const bool shown = ImGui::BeginMenu(label);
  ImGui::PopStyleColor();
  return shown;
}

void readable_table_header(const char* label) {
  // The toolkit fills a header only once the pointer has rested on it a
  // moment; until then its text stays on the header row's own colour.
  const ImGuiID id = ImGui::GetID(label);
  const ImVec2 extent(ImGui::GetContentRegionAvail().x,
                      ImGui::GetTextLineHeight() + ImGui::GetStyle().CellPadding.y * 2.0f);
  WidgetState state = state_at_cursor(id, extent, false);
  if (state == WidgetState::Hovered &&
      (ImGui::GetHoveredID() != id || GImGui->HoveredIdTimer <= 0.1f)) {
    state = WidgetState::Plain;
  }
  push_text_for(WidgetKind::TableHeader, state);
  ImGui::TableHeader(label);
  ImGui::PopStyleColor();
}

void right_aligned_after_last_item(float width) {
  const float origin = ImGui::GetWindowPos().x - ImGui::GetScrollX();
  const float right = ImGui::GetWindowContentRegionMax().x - width;
  const float after_last = ImGui::GetItemRectMax().x - origin + ImGui::GetStyle().ItemSpacing.x;
  if (right >= after_last) {
    ImGui::SameLine(right);
  } else {
    ImGui::SetCursorPosX(std::max(right, ImGui::GetCursorPosX()));
  }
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
  frame.request_animation_frame();
}

}  // namespace zelvo::desktop
