/*
 * Turns a ThemePalette into an ImGuiStyle. `console_style` copies the base sizes, resets the
 * colours to the dark preset, then paints the palette's roles onto groups of ImGui colour slots
 * through `paint`; the widget groups are skipped for Legacy Dark.
 */
#include "desktop/look/theme_style.hpp"

#include <initializer_list>

namespace zelvo::desktop {
namespace {

// Writes one colour into every listed slot at full opacity.
void paint(ImGuiStyle& style, std::initializer_list<ImGuiCol> slots, Rgb rgb) {
  for (const ImGuiCol slot : slots) style.Colors[slot] = to_imvec4(rgb);
}

void apply_widget_colours(ImGuiStyle& style, const ThemePalette& theme) {
  paint(style, {ImGuiCol_Text}, theme.text_color);
  paint(style,
        {ImGuiCol_TitleBg, ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed, ImGuiCol_MenuBarBg,
         ImGuiCol_ScrollbarBg, ImGuiCol_TableHeaderBg},
        theme.panel_fill);
  paint(style, {ImGuiCol_FrameBg, ImGuiCol_Button, ImGuiCol_Tab}, theme.widget_fill);
  paint(style,
        {ImGuiCol_FrameBgHovered, ImGuiCol_ButtonHovered, ImGuiCol_HeaderHovered,
         ImGuiCol_TabHovered, ImGuiCol_ScrollbarGrabHovered},
        theme.hover_fill);
  paint(style,
        {ImGuiCol_FrameBgActive, ImGuiCol_ButtonActive, ImGuiCol_HeaderActive, ImGuiCol_TabActive,
         ImGuiCol_ScrollbarGrabActive, ImGuiCol_SliderGrabActive},
        theme.active_fill);
  paint(style, {ImGuiCol_Header, ImGuiCol_TextSelectedBg}, theme.selection_fill);
  paint(style, {ImGuiCol_NavHighlight}, theme.text_color);
}

}  // namespace

// Each channel is divided by 255, for example 229 becomes about 0.898.
ImVec4 to_imvec4(Rgb rgb, std::uint8_t alpha) {
  return ImVec4(rgb.r / 255.0f, rgb.g / 255.0f, rgb.b / 255.0f, alpha / 255.0f);
}

ImU32 to_imu32(Rgb rgb, std::uint8_t alpha) { return IM_COL32(rgb.r, rgb.g, rgb.b, alpha); }

ImGuiStyle console_style(const ThemePalette& theme, const ImGuiStyle& base) {
  ImGuiStyle style = base;
  // StyleColorsDark only rewrites the colour array, so the sizes taken from `base` survive while
  // colours left over from a previous theme are reset.
  ImGui::StyleColorsDark(&style);
  paint(style, {ImGuiCol_WindowBg}, theme.window_fill);
  paint(style, {ImGuiCol_Border}, theme.stroke);
  // Legacy Dark keeps the dark preset's text and widget colours.
  if (theme.name != kLegacyDarkName) apply_widget_colours(style, theme);
  return style;
}

ImVec4 panel_background(const ThemePalette& theme) { return to_imvec4(theme.panel_fill); }

}  // namespace zelvo::desktop
