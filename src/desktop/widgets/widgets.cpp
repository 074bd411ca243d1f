#include "desktop/widgets/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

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

namespace {

// The status line's room, kept whether or not a status shows, so that job
// windows opened below it never cover a status that arrives later.
void record_status_room(FrameContext& frame, ImVec2 top_left, ImVec2 size) {
  const ImVec2 bottom_right(top_left.x + size.x, top_left.y + size.y);
  remember_rect("status_line", top_left, bottom_right);
  frame.status_line_bottom = ImGui::GetCursorScreenPos().y;
}

}  // namespace

bool draw_status_line(FrameContext& frame, const std::optional<StatusLine>& status) {
  const float height = ImGui::GetTextLineHeight() * kStatusLines;
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  if (!status) {
    // The room stays, empty, so nothing below moves when a status comes.
    ImGui::Dummy(ImVec2(width, height));
    ImGui::Separator();
    record_status_room(frame, top_left, ImVec2(width, height));
    return false;
  }
  const std::string_view text = status->text;
  const bool cut =
      ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, width).y > height + 0.5f;
  const char* details = "details";
  const float details_width = cut ? ImGui::CalcTextSize(details).x +
                                        ImGui::GetStyle().FramePadding.x * 2.0f +
                                        ImGui::GetStyle().ItemSpacing.x
                                  : 0.0f;
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoScrollbar |
                                      ImGuiWindowFlags_NoScrollWithMouse |
                                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav;
  ImGui::BeginChild("##status_line", ImVec2(width, height), false, kFlags);
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(status_colour(*status)));
  wrapped_text(text, std::max(1.0f, width - details_width));
  ImGui::PopStyleColor();
  bool open_details = false;
  if (cut) {
    ImGui::SetCursorPos(ImVec2(width - details_width + ImGui::GetStyle().ItemSpacing.x, 0.0f));
    open_details = readable_button(details, ButtonSize::Small);
    remember_item("status_details");
  }
  const bool hovered = ImGui::IsWindowHovered();
  ImGui::EndChild();
  if (cut && hovered) status_details(*status);
  ImGui::Separator();
  record_status_room(frame, top_left, ImVec2(width, height));
  return open_details;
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
    remember_item(std::string("header:") + column.header);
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

ImVec4 readable_text_on(const std::vector<ImVec4>& fills, const ImVec4& preferred) {
  auto worst = [&](const ImVec4& text) {
    double least = 21.0;
    for (const ImVec4& fill : fills) least = std::min(least, contrast_ratio(text, fill));
    return least;
  };
  if (worst(preferred) >= kReadableContrast) return preferred;
  const ImVec4 black(0, 0, 0, 1);
  const ImVec4 white(1, 1, 1, 1);
  return worst(black) >= worst(white) ? black : white;
}

namespace {

// Text is first drawn in this colour, which no theme paints, and given its
// real colour once the widget has painted its fill.
constexpr ImU32 kTextPlaceholder = IM_COL32(1, 2, 3, 255);
constexpr ImU32 kRgbMask = 0x00FFFFFFu;

ImVec4 opaque(ImVec4 colour) {
  colour.w = 1.0f;
  return colour;
}

// What the current window paints behind its contents: the background of the
// nearest window that has one (a child window lets its parent's show).
ImVec4 window_ground() {
  for (const ImGuiWindow* window = GImGui->CurrentWindow; window; window = window->ParentWindow) {
    if (window->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_NoBackground)) continue;
    const ImDrawList& list = *window->DrawList;
    if (list.VtxBuffer.Size > 0)
      return opaque(ImGui::ColorConvertU32ToFloat4(list.VtxBuffer[0].col));
  }
  return opaque(ImGui::GetStyleColorVec4(ImGuiCol_WindowBg));
}

// The row colours of the table being drawn in the current window, laid over
// `ground`: a header row's own colour, or the stripe of an ordinary row (both
// stripes are given, since which one a row gets is settled after it is drawn).
std::vector<ImVec4> grounds_in_table(const ImVec4& ground) {
  const ImGuiTable* table = GImGui->CurrentTable;
  if (!table || table->InnerWindow != GImGui->CurrentWindow) return {ground};
  auto over = [&](ImU32 colour) {
    return composited(ImGui::ColorConvertU32ToFloat4(colour), ground);
  };
  if (table->RowBgColor[0] != IM_COL32_DISABLE) return {over(table->RowBgColor[0])};
  if (!(table->Flags & ImGuiTableFlags_RowBg)) return {ground};
  return {over(ImGui::GetColorU32(ImGuiCol_TableRowBg)),
          over(ImGui::GetColorU32(ImGuiCol_TableRowBgAlt))};
}

// Draws a widget's text in the placeholder colour; `finish` then gives it the
// colour that reads on the fill the widget painted in the state it was drawn
// in, whatever made it so (pointer, held button, keyboard, timing).
class PaintedText {
 public:
  PaintedText()
      : list_(ImGui::GetWindowDrawList()),
        first_(list_->VtxBuffer.Size),
        grounds_(grounds_in_table(window_ground())) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(kTextPlaceholder));
  }
  PaintedText(const PaintedText&) = delete;
  PaintedText& operator=(const PaintedText&) = delete;

  // The first of `slots` whose colour the widget painted, if any.
  std::optional<ImU32> painted_fill(std::span<const ImGuiCol> slots) const {
    for (int i = first_; i < list_->VtxBuffer.Size; ++i) {
      const ImU32 colour = list_->VtxBuffer[i].col;
      for (const ImGuiCol slot : slots) {
        if (colour == ImGui::GetColorU32(slot)) return colour;
      }
    }
    return std::nullopt;
  }

  // Recolours the text over `fill` (none: the widget painted no fill of its
  // own).
  void finish(std::optional<ImU32> fill) {
    ImGui::PopStyleColor();
    std::vector<ImVec4> fills = grounds_;
    if (fill) {
      for (ImVec4& one : fills) one = composited(ImGui::ColorConvertU32ToFloat4(*fill), one);
    }
    const ImU32 text = ImGui::ColorConvertFloat4ToU32(
                           readable_text_on(fills, ImGui::GetStyleColorVec4(ImGuiCol_Text))) &
                       kRgbMask;
    for (int i = first_; i < list_->VtxBuffer.Size; ++i) {
      ImU32& colour = list_->VtxBuffer[i].col;
      if ((colour & kRgbMask) == (kTextPlaceholder & kRgbMask))
        colour = (colour & ~kRgbMask) | text;
    }
  }

 private:
  ImDrawList* list_;
  int first_;
  std::vector<ImVec4> grounds_;
};

constexpr ImGuiCol kButtonFills[] = {ImGuiCol_ButtonActive, ImGuiCol_ButtonHovered,
                                     ImGuiCol_Button};
constexpr ImGuiCol kHeaderFills[] = {ImGuiCol_HeaderActive, ImGuiCol_HeaderHovered,
                                     ImGuiCol_Header};

// Runs `draw` (a widget painted with one of `slots` or with no fill) with
// text that reads on what it painted; returns what `draw` returns.
template <class Draw>
auto with_readable_text(std::span<const ImGuiCol> slots, Draw&& draw) {
  PaintedText text;
  auto result = draw();
  text.finish(text.painted_fill(slots));
  return result;
}

}  // namespace

bool selectable_label(const char* label, bool selected, bool fit_to_text) {
  const ImVec2 size = fit_to_text ? ImGui::CalcTextSize(label, nullptr, true) : ImVec2(0, 0);
  return with_readable_text(kHeaderFills,
                            [&] { return ImGui::Selectable(label, selected, 0, size); });
}

bool readable_button(const char* label, ButtonSize size) {
  return with_readable_text(kButtonFills, [&] {
    return size == ButtonSize::Small ? ImGui::SmallButton(label) : ImGui::Button(label);
  });
}

bool readable_menu_item(const char* label) {
  return with_readable_text(kHeaderFills, [&] { return ImGui::MenuItem(label); });
}

bool readable_begin_menu(const char* label) {
  // The menu's own window begins inside; its contents come after the text
  // of the entry is coloured.
  return with_readable_text(kHeaderFills, [&] { return ImGui::BeginMenu(label); });
}

void readable_table_header(const char* label) {
  // A header asks the table to fill its cell (under the pointer, held down)
  // and the table paints that fill when the row ends: the request is the fill.
  ImGuiTable* table = GImGui->CurrentTable;
  PaintedText text;
  const int column = table ? table->CurrentColumn : -1;
  ImGui::TableHeader(label);
  std::optional<ImU32> fill;
  if (table && table->RowCellDataCurrent >= 0) {
    const ImGuiTableCellData& cell = table->RowCellData[table->RowCellDataCurrent];
    if (cell.Column == column) fill = cell.BgColor;
  }
  text.finish(fill);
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
