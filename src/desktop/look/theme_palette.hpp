#pragma once
// The console's six colour themes: one record of colour roles per theme, the
// themes in menu order, and the choice of a theme by its stored name.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvo::desktop {

// An opaque sRGB colour.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct ThemePalette {
  std::string name;
  Rgb panel_fill;      // panels and non-interactive widgets
  Rgb window_fill;     // windows
  Rgb widget_fill;     // interactive widgets at rest
  Rgb text_color;      // text and widget foregrounds
  Rgb selection_fill;  // selected text and items
  Rgb hover_fill;      // a widget under the pointer
  Rgb active_fill;     // a widget being pressed
  Rgb stroke;          // outlines of windows and widgets
  Rgb error_color;     // error texts in windows
  friend bool operator==(const ThemePalette&, const ThemePalette&) = default;
};

// The name of the default theme, which keeps the toolkit's own text colours.
inline constexpr std::string_view kLegacyDarkName = "Legacy Dark";

ThemePalette zelvo_dark_visuals();
ThemePalette zelvo_ember_visuals();
ThemePalette zelvo_midnight_visuals();
ThemePalette terminal_green_visuals();
ThemePalette high_contrast_visuals();
ThemePalette legacy_dark_visuals();

// The six themes in menu order: Zelvo Dark, Zelvo Ember, Zelvo Midnight,
// Terminal Green, High Contrast, Legacy Dark.
std::array<ThemePalette, 6> all_themes();

// The theme whose name equals `name` byte for byte; Legacy Dark for any other
// text (other letter case, empty, unknown).
ThemePalette theme_by_name(std::string_view name);

}  // namespace zelvo::desktop
