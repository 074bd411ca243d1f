/*
 * Defines the six colour themes as ThemePalette records built from literal sRGB values.
 * `all_themes` lists them in menu order by calling each builder, and `theme_by_name` searches that
 * list for a stored name. Each call builds fresh values, so callers get their own copies and no
 * state is shared.
 */
#include "desktop/look/theme_palette.hpp"

namespace zelvo::desktop {

// Greys for the surfaces, with the selection, hover and press colours in one hue; hover is lighter
// and press darker than the selection fill.
ThemePalette zelvo_dark_visuals() {
  return {.name = "Zelvo Dark",
          .panel_fill = {24, 24, 24},
          .window_fill = {28, 28, 28},
          .widget_fill = {32, 32, 32},
          .text_color = {230, 230, 230},
          .selection_fill = {229, 66, 28},
          .hover_fill = {240, 90, 45},
          .active_fill = {200, 50, 18},
          .stroke = {60, 60, 60},
          .error_color = {220, 80, 80}};
}

ThemePalette zelvo_ember_visuals() {
  return {.name = "Zelvo Ember",
          .panel_fill = {30, 24, 20},
          .window_fill = {36, 28, 24},
          .widget_fill = {42, 32, 28},
          .text_color = {235, 230, 220},
          .selection_fill = {255, 110, 45},
          .hover_fill = {255, 135, 75},
          .active_fill = {220, 90, 35},
          .stroke = {70, 50, 40},
          .error_color = {235, 95, 80}};
}

ThemePalette zelvo_midnight_visuals() {
  return {.name = "Zelvo Midnight",
          .panel_fill = {18, 24, 32},
          .window_fill = {22, 30, 40},
          .widget_fill = {26, 36, 48},
          .text_color = {225, 230, 235},
          .selection_fill = {90, 160, 255},
          .hover_fill = {120, 185, 255},
          .active_fill = {70, 130, 220},
          .stroke = {55, 70, 90},
          .error_color = {235, 90, 90}};
}

ThemePalette terminal_green_visuals() {
  return {.name = "Terminal Green",
          .panel_fill = {12, 18, 12},
          .window_fill = {16, 24, 16},
          .widget_fill = {20, 30, 20},
          .text_color = {170, 255, 170},
          .selection_fill = {90, 255, 140},
          .hover_fill = {130, 255, 170},
          .active_fill = {60, 210, 110},
          .stroke = {40, 70, 40},
          .error_color = {220, 90, 90}};
}

ThemePalette high_contrast_visuals() {
  return {.name = "High Contrast",
          .panel_fill = {10, 10, 10},
          .window_fill = {20, 20, 20},
          .widget_fill = {25, 25, 25},
          .text_color = {255, 255, 255},
          .selection_fill = {255, 120, 0},
          .hover_fill = {255, 160, 50},
          .active_fill = {220, 90, 0},
          .stroke = {120, 120, 120},
          .error_color = {255, 90, 90}};
}

// All three surface fills are equal here, and the name comes from kLegacyDarkName so it matches
// the constant that console_style compares against to skip the widget colours.
ThemePalette legacy_dark_visuals() {
  return {.name = std::string(kLegacyDarkName),
          .panel_fill = {24, 24, 24},
          .window_fill = {24, 24, 24},
          .widget_fill = {24, 24, 24},
          .text_color = {220, 220, 220},
          .selection_fill = {96, 96, 96},
          .hover_fill = {110, 110, 110},
          .active_fill = {80, 80, 80},
          .stroke = {60, 60, 60},
          .error_color = {220, 66, 66}};
}

// The six themes are built anew on every call; the order of this list is the menu order.
std::array<ThemePalette, 6> all_themes() {
  return {zelvo_dark_visuals(),     zelvo_ember_visuals(),   zelvo_midnight_visuals(),
          terminal_green_visuals(), high_contrast_visuals(), legacy_dark_visuals()};
}

ThemePalette theme_by_name(std::string_view name) {
  // A linear search over six records; the comparison is exact, byte for byte.
  for (auto& theme : all_themes()) {
    if (theme.name == name) return theme;
  }
  // Any name not found, such as "zelvo dark" in lower case or an empty string, falls back to
  // Legacy Dark.
  return legacy_dark_visuals();
}

}  // namespace zelvo::desktop
