#pragma once
// The console's fonts: DejaVu Sans for text (regular, bold, a heading size)
// and DejaVu Sans Mono, with Noto Sans CJK SC merged as the last fallback of
// the text and monospace fonts, and the toolbar's emoji drawn from Symbola.
//
// The toolkit keeps characters in 16 bits, so nothing above U+FFFF can be
// drawn as such. The emoji the console shows are rasterised from Symbola into
// private-use characters (U+E000 onwards) of the text font; an emoji Symbola
// lacks is drawn as a nearby symbol instead (see kEmojiSubstitutes).
// `drawable` rewrites a label accordingly.

#include <imgui.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::desktop {

// An emoji the console shows, and the symbol drawn when no font has it.
struct EmojiSubstitute {
  char32_t emoji;
  char32_t stand_in;
};

// 📅 📊 🚨 come from Symbola; 🧬 exists in no monochrome Debian font, and a
// staff with a serpent coiled round it (U+2695) stands in for the helix.
inline constexpr EmojiSubstitute kEmojiSubstitutes[] = {
    {U'\U0001F4C5', U'\u25A6'},  // calendar → ▦
    {U'\U0001F4CA', U'\u25A5'},  // bar chart → ▥
    {U'\U0001F6A8', U'\u26A0'},  // police light → ⚠
    {U'\U0001F9EC', U'\u2695'},  // DNA → ⚕
};

// Where each font file came from, for the start-up line that tells them.
struct FontReport {
  std::vector<std::string> found;    // "DejaVu Sans", "Noto Sans CJK SC (noto_sans_sc)", ...
  std::vector<std::string> missing;  // the files that could not be read
};

struct ConsoleFonts {
  ImFont* body = nullptr;     // proportional text, 12 points (nullptr: the toolkit's font)
  ImFont* strong = nullptr;   // bold text
  ImFont* heading = nullptr;  // headings, 18 points
  ImFont* mono = nullptr;     // monospace text
  // Emoji → the character drawn for it (a private-use glyph or a stand-in).
  std::map<char32_t, char32_t> emoji;
  FontReport report;
};

// Loads the fonts into `atlas` (cleared first), builds it and paints the
// emoji glyphs into it. Missing files are skipped and reported; never fails.
ConsoleFonts load_console_fonts(ImFontAtlas& atlas);

// `text` with each character above U+FFFF replaced by its entry in `emoji`,
// or by U+FFFD when it has none.
std::string drawable(std::string_view text, const std::map<char32_t, char32_t>& emoji);

// The stand-in of every emoji, for fonts built without Symbola.
std::map<char32_t, char32_t> emoji_stand_ins();

}  // namespace zelvo::desktop
