// The console's fonts: emoji above U+FFFF drawn through private-use glyphs or
// stand-ins, and the atlas built from the Debian font files where they are
// installed.
#include "desktop/look/fonts.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>

#include "desktop/look/settings.hpp"

namespace zelvo::desktop {
namespace {

TEST(Drawable, ReplacesCharactersAboveTheBasicPlane) {
  const std::map<char32_t, char32_t> emoji = {{U'\U0001F4CA', U'\uE001'},
                                              {U'\U0001F9EC', U'\u2695'}};
  EXPECT_EQ(drawable("\U0001F4CA Show Stats", emoji), "\uE001 Show Stats");
  EXPECT_EQ(drawable("\U0001F9EC Export YARA", emoji), "\u2695 Export YARA");
  EXPECT_EQ(drawable("\u21BB Refresh \u2714 \u4E2D", emoji), "\u21BB Refresh \u2714 \u4E2D");
  EXPECT_EQ(drawable("x\U0001F600y", emoji), "x\uFFFDy");
}

TEST(ConsoleFonts, BuildsTheAtlasWithTheEmojiSymbolaHas) {
  if (!std::filesystem::exists(settings::kSansFont) ||
      !std::filesystem::exists(settings::kSymbolFont)) {
    GTEST_SKIP() << "DejaVu Sans or Symbola is not installed";
  }
  ImFontAtlas atlas;
  const ConsoleFonts fonts = load_console_fonts(atlas);
  ASSERT_NE(fonts.body, nullptr);
  EXPECT_EQ(fonts.body->FontSize, settings::kBodySize);
  EXPECT_TRUE(atlas.IsBuilt());
  // Symbola has the calendar, the chart and the police light, but no DNA.
  for (const char32_t emoji : {U'\U0001F4C5', U'\U0001F4CA', U'\U0001F6A8'}) {
    const char32_t drawn = fonts.emoji.at(emoji);
    EXPECT_GE(drawn, 0xE000u);
    EXPECT_NE(fonts.body->FindGlyphNoFallback(static_cast<ImWchar>(drawn)), nullptr);
  }
  EXPECT_EQ(fonts.emoji.at(U'\U0001F9EC'), U'\u2695');
  EXPECT_NE(fonts.body->FindGlyphNoFallback(0x2695), nullptr);
  EXPECT_NE(fonts.body->FindGlyphNoFallback(0x2714), nullptr);
  if (std::filesystem::exists(settings::kCjkFont)) {
    EXPECT_NE(fonts.body->FindGlyphNoFallback(0x4E2D), nullptr);  // 中
    EXPECT_NE(fonts.mono->FindGlyphNoFallback(0x4E2D), nullptr);
  }
}

}  // namespace
}  // namespace zelvo::desktop
