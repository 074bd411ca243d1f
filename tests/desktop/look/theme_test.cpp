// The six themes, the choice of a theme by name and the style each gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/look/theme_palette.hpp"
#include "desktop/look/theme_style.hpp"
#include "desktop/widgets/widgets.hpp"

namespace zelvo::desktop {
namespace {

// Compares all four channels, alpha included, exactly and without tolerance; both sides come from
// to_imvec4 or from a style's stored colours.
bool same_colour(const ImVec4& a, const ImVec4& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// The toolkit's stock dark colours, which Legacy Dark is expected to keep for most slots.
ImGuiStyle dark_style() {
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  return style;
}

// names holds the menu order; each theme must sit at its index and must be the one theme_by_name
// returns for its exact name.
TEST(Themes, SixThemesInMenuOrderEachFoundByItsExactName) {
  const auto themes = all_themes();
  const char* names[] = {"Zelvo Dark",     "Zelvo Ember",   "Zelvo Midnight",
                         "Terminal Green", "High Contrast", "Legacy Dark"};
  for (std::size_t i = 0; i < themes.size(); ++i) {
    EXPECT_EQ(themes[i].name, names[i]);
    EXPECT_EQ(theme_by_name(names[i]), themes[i]);
  }
  // Spot checks of single palette fields, so a shuffled or retuned palette is caught even when the
  // names still match.
  EXPECT_EQ(theme_by_name("Terminal Green").panel_fill, (Rgb{12, 18, 12}));
  EXPECT_EQ(theme_by_name("Zelvo Ember").error_color, (Rgb{235, 95, 80}));
  EXPECT_EQ(theme_by_name("Zelvo Midnight").hover_fill, (Rgb{120, 185, 255}));
}

// Lookup is exact: a change of case, a trailing space, an empty name and an unknown name all fall
// back to Legacy Dark.
TEST(Themes, AnyOtherNameChoosesLegacyDark) {
  for (const char* name : {"legacy dark", "TERMINAL GREEN", "", "Zelvo Dark ", "Solarized"}) {
    EXPECT_EQ(theme_by_name(name), legacy_dark_visuals()) << name;
  }
}

TEST(ThemeStyle, HighContrastDrawsWhiteTextAndOrangePressedWidgets) {
  // In High Contrast, pressed buttons and active frames share the same orange, with a lighter
  // orange for hover and a third orange for headers.
  const ImGuiStyle style = console_style(high_contrast_visuals(), ImGuiStyle());
  EXPECT_TRUE(same_colour(style.Colors[ImGuiCol_Text], to_imvec4(Rgb{255, 255, 255})));
  EXPECT_TRUE(same_colour(style.Colors[ImGuiCol_ButtonActive], to_imvec4(Rgb{220, 90, 0})));
  EXPECT_TRUE(same_colour(style.Colors[ImGuiCol_FrameBgActive], to_imvec4(Rgb{220, 90, 0})));
  EXPECT_TRUE(same_colour(style.Colors[ImGuiCol_ButtonHovered], to_imvec4(Rgb{255, 160, 50})));
  EXPECT_TRUE(same_colour(style.Colors[ImGuiCol_Header], to_imvec4(Rgb{255, 120, 0})));
  EXPECT_TRUE(same_colour(style.Colors[ImGuiCol_WindowBg], to_imvec4(Rgb{20, 20, 20})));
  EXPECT_TRUE(same_colour(style.Colors[ImGuiCol_Border], to_imvec4(Rgb{120, 120, 120})));
}

TEST(ThemeStyle, LegacyDarkKeepsTheDarkTextAndWidgetColours) {
  const ImGuiStyle dark = dark_style();
  // Legacy Dark keeps StyleColorsDark in the listed slots and replaces only the window background
  // and border; its panel background matches the window.
  const ImGuiStyle style = console_style(legacy_dark_visuals(), ImGuiStyle());
  for (const ImGuiCol slot : {ImGuiCol_Text, ImGuiCol_FrameBg, ImGuiCol_Button,
                              ImGuiCol_ButtonActive, ImGuiCol_Header, ImGuiCol_TitleBgActive}) {
    EXPECT_TRUE(same_colour(style.Colors[slot], dark.Colors[slot])) << slot;
  }
  EXPECT_TRUE(same_colour(style.Colors[ImGuiCol_WindowBg], to_imvec4(Rgb{24, 24, 24})));
  EXPECT_TRUE(same_colour(style.Colors[ImGuiCol_Border], to_imvec4(Rgb{60, 60, 60})));
  EXPECT_TRUE(same_colour(panel_background(legacy_dark_visuals()), to_imvec4(Rgb{24, 24, 24})));
}

// console_style replaces colours only; spacing and rounding from the base style pass through
// unchanged.
TEST(ThemeStyle, KeepsTheSizesItIsGiven) {
  ImGuiStyle base;
  base.ItemSpacing = ImVec2(6, 8);
  base.WindowRounding = 3;
  const ImGuiStyle style = console_style(zelvo_dark_visuals(), base);
  EXPECT_EQ(style.ItemSpacing.x, 6);
  EXPECT_EQ(style.ItemSpacing.y, 8);
  EXPECT_EQ(style.WindowRounding, 3);
}

// Every text the console draws on a coloured ground reads there (WCAG
// contrast of 4.5:1 or more) in every theme: plain text on windows and
// panels, and the status line's success and failure colours on the panel
// behind them. Widgets in each state are checked as drawn (the widget tests
// and the window tests).
TEST(ThemeStyle, TextReadsOnItsBackgroundInEveryTheme) {
  constexpr double kReadable = 4.5;
  for (const ThemePalette& theme : all_themes()) {
    SCOPED_TRACE(theme.name);
    const ImGuiStyle style = console_style(theme, ImGuiStyle());
    const ImVec4 window = style.Colors[ImGuiCol_WindowBg];
    const ImVec4 panel = panel_background(theme);
    const ImVec4 text = style.Colors[ImGuiCol_Text];
    EXPECT_GE(contrast_ratio(text, window), kReadable);
    EXPECT_GE(contrast_ratio(text, panel), kReadable);

    // The two status colours are the same in every theme, so each must read on every theme's panel
    // and on its window.
    for (const Rgb status : {kSuccessStatus, kFailureStatus}) {
      EXPECT_GE(contrast_ratio(to_imvec4(status), panel), kReadable);
      EXPECT_GE(contrast_ratio(to_imvec4(status), window), kReadable);
    }
  }
}

// As in WCAG, the ratio is (lighter + 0.05) / (darker + 0.05) of relative luminance: black on
// white gives 1.05 / 0.05 = 21, and any colour on itself gives 1.
TEST(ThemeStyle, ContrastRatiosOfKnownPairs) {
  const ImVec4 black(0, 0, 0, 1);
  const ImVec4 white(1, 1, 1, 1);
  EXPECT_NEAR(contrast_ratio(black, white), 21.0, 1e-9);
  EXPECT_NEAR(contrast_ratio(white, white), 1.0, 1e-9);
  // The pair that was unreadable: Terminal Green's text on its selection.
  EXPECT_LT(contrast_ratio(to_imvec4(Rgb{170, 255, 170}), to_imvec4(Rgb{90, 255, 140})), 1.5);
  // On the light green ground, readable_text_on gives black instead of the offered white; on
  // near-black it keeps the white.
  EXPECT_TRUE(same_colour(readable_text_on({to_imvec4(Rgb{90, 255, 140})}, white), black));
  EXPECT_TRUE(same_colour(readable_text_on({to_imvec4(Rgb{20, 20, 20})}, white), white));
}

}  // namespace
}  // namespace zelvo::desktop
