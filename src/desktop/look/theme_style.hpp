#pragma once
// A theme's palette as the toolkit's visual style (Dear ImGui colours).
//
// Every theme sets the panel and window backgrounds and the window outline.
// Every theme but Legacy Dark also sets the text colour and the widget
// states, mapped onto ImGui's colour slots like this:
//
//   role                       ImGui colours
//   non-interactive background TitleBg, TitleBgActive, TitleBgCollapsed, MenuBarBg,
//                              ScrollbarBg, TableHeaderBg
//   at rest                    FrameBg, Button, Tab
//   hovered                    FrameBgHovered, ButtonHovered, HeaderHovered, TabHovered,
//                              ScrollbarGrabHovered
//   pressed                    FrameBgActive, ButtonActive, HeaderActive, TabActive,
//                              ScrollbarGrabActive, SliderGrabActive
//   selection                  Header (selected items), TextSelectedBg; outline NavHighlight
//
// Everything else (sizes, rounding, popups, plot and warning colours) keeps the
// dark style's values. ImGui has no separate weaker button background, so
// buttons follow the widget states.

#include <imgui.h>

#include "desktop/look/theme_palette.hpp"

namespace zelvo::desktop {

// `rgb` at `alpha` (0-255) as an ImGui colour.
ImVec4 to_imvec4(Rgb rgb, std::uint8_t alpha = 255);
ImU32 to_imu32(Rgb rgb, std::uint8_t alpha = 255);

// `base` (the sizes the console chose at start) with the dark style's colours
// and then the palette's.
ImGuiStyle console_style(const ThemePalette& theme, const ImGuiStyle& base);

// The background of the top and central panels.
ImVec4 panel_background(const ThemePalette& theme);

}  // namespace zelvo::desktop
