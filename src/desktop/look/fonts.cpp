/*
 * Builds the console's font atlas. The text, bold, heading and monospace faces are loaded from
 * fixed file paths, the CJK face is merged into the text and monospace faces, and emoji above
 * U+FFFF are rasterised from a symbol font into private-use glyphs of the text face.
 * `load_console_fonts` reserves custom glyph rectangles before `Build` and paints them after it,
 * because rectangles only get atlas positions when the atlas is built. The returned emoji map
 * tells `drawable` which character to put in place of each emoji, so labels must pass through
 * `drawable` with that map.
 */
#include "desktop/look/fonts.hpp"

#include <stb_truetype.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "common/text/utf8.hpp"
#include "desktop/look/settings.hpp"

namespace zelvo::desktop {
namespace {

// Latin, Greek, Cyrillic, punctuation, arrows, maths, technical signs, boxes,
// shapes, symbols and dingbats: what DejaVu Sans draws of the console's texts.
constexpr ImWchar kTextRanges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F, 0x20A0, 0x20CF,
    0x2100, 0x214F, 0x2190, 0x23FF, 0x2500, 0x27BF, 0xFFFD, 0xFFFD, 0,
};

// Private-use code points are handed out upwards from here, one for each emoji the symbol font can
// draw.
constexpr char32_t kFirstPrivateUse = 0xE000;

// Reads the whole file into memory; nullopt when it cannot be opened.
std::optional<std::string> read_font_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool readable(const char* path) { return std::ifstream(path, std::ios::binary).good(); }

ImFont* add_font(ImFontAtlas& atlas, const char* path, float size, const char* name,
                 FontReport& report) {
  // A missing file is recorded by path, a loaded one by display name, and no font is added for a
  // missing file, so the caller gets nullptr.
  if (!readable(path)) {
    report.missing.push_back(path);
    return nullptr;
  }
  ImFontConfig config;
  // snprintf truncates the name to the fixed size of ImFontConfig::Name and keeps it terminated.
  std::snprintf(config.Name, sizeof config.Name, "%s", name);
  report.found.push_back(name);
  return atlas.AddFontFromFileTTF(path, size, &config, kTextRanges);
}

// Merges the CJK face into the font added last.
void merge_cjk(ImFontAtlas& atlas, float size, FontReport& report) {
  // A missing CJK file is reported on every call, so it appears twice when the monospace font also
  // exists.
  if (!readable(settings::kCjkFont)) {
    report.missing.push_back(settings::kCjkFont);
    return;
  }
  ImFontConfig config;
  config.MergeMode = true;
  // Selects one face inside the collection file, not the first one.
  config.FontNo = settings::kCjkFace;
  std::snprintf(config.Name, sizeof config.Name, "%s", settings::kCjkFontKey);
  atlas.AddFontFromFileTTF(settings::kCjkFont, size * settings::kCjkScale, &config,
                           atlas.GetGlyphRangesChineseSimplifiedCommon());
}

// One emoji to be painted from Symbola into a custom glyph of the text font.
struct PaintedEmoji {
  // -1 until `reserve` stores the index returned by AddCustomRectFontGlyph.
  int rect = -1;
  int glyph = 0;
  int x0 = 0;
  int y0 = 0;
};

// The baseline of `font_file` at `size` pixels, as the toolkit places it.
float baseline_of(const std::string& font_file, float size) {
  stbtt_fontinfo info;
  const auto* data = reinterpret_cast<const unsigned char*>(font_file.data());
  // Falls back to `size` itself when the file cannot be parsed as a font.
  if (!stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0))) return size;
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  // Mirrors how the toolkit rounds the ascent: for example an ascent of 1000 units at scale 0.01
  // gives floor(10 + 1) = 11 pixels.
  return std::floor(ascent * stbtt_ScaleForPixelHeight(&info, size) + 1.0f);
}

class SymbolaEmoji {
 public:
  bool load(FontReport& report) {
    auto data = read_font_file(settings::kSymbolFont);
    if (!data) {
      report.missing.push_back(settings::kSymbolFont);
      return false;
    }
    data_ = std::move(*data);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data_.data());
    if (!stbtt_InitFont(&info_, bytes, stbtt_GetFontOffsetForIndex(bytes, 0))) return false;
    // The scale is for the body size, so painted emoji match the text they sit in.
    scale_ = stbtt_ScaleForPixelHeight(&info_, settings::kBodySize);
    report.found.push_back("Symbola");
    return true;
  }

  // Reserves a custom glyph of `font` at `code_point` for `emoji`; false when
  // Symbola has no glyph for it.
  bool reserve(ImFontAtlas& atlas, ImFont* font, char32_t emoji, ImWchar code_point,
               float baseline) {
    const int glyph = stbtt_FindGlyphIndex(&info_, static_cast<int>(emoji));
    if (glyph == 0) return false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&info_, glyph, scale_, scale_, &x0, &y0, &x1, &y1);
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&info_, glyph, &advance, &bearing);
    // The rectangle is the glyph's bitmap box; the offset puts its top-left at x0 and at the
    // baseline plus y0, which is negative above the baseline, so the emoji rests on the text's
    // baseline.
    const int rect = atlas.AddCustomRectFontGlyph(
        font, code_point, x1 - x0, y1 - y0, std::ceil(advance * scale_),
        ImVec2(static_cast<float>(x0), baseline + static_cast<float>(y0)));
    painted_.push_back({rect, glyph, x0, y0});
    return true;
  }

  // Rasterises the reserved glyphs into the built atlas's pixels.
  void paint(ImFontAtlas& atlas) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    for (const auto& emoji : painted_) {
      const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(emoji.rect);
      // Rectangles that could not be packed have no place in the texture and are skipped.
      if (!rect || !rect->IsPacked()) continue;
      // The alpha-8 texture has one byte per pixel, so the glyph starts at row Y times `width`
      // plus X, and `width` is the row stride.
      stbtt_MakeGlyphBitmap(&info_, pixels + rect->Y * width + rect->X, rect->Width, rect->Height,
                            width, scale_, scale_, emoji.glyph);
    }
  }

 private:
  std::string data_;
  stbtt_fontinfo info_{};
  float scale_ = 1.0f;
  std::vector<PaintedEmoji> painted_;
};

}  // namespace

std::map<char32_t, char32_t> emoji_stand_ins() {
  std::map<char32_t, char32_t> map;
  for (const auto& entry : kEmojiSubstitutes) map[entry.emoji] = entry.stand_in;
  return map;
}

ConsoleFonts load_console_fonts(ImFontAtlas& atlas) {
  // Clearing first lets the fonts be loaded again into an atlas that already holds some.
  atlas.Clear();
  ConsoleFonts fonts;
  fonts.emoji = emoji_stand_ins();
  fonts.body =
      add_font(atlas, settings::kSansFont, settings::kBodySize, "DejaVu Sans", fonts.report);
  // Without the text font, the toolkit's built-in font becomes the body font.
  if (!fonts.body) fonts.body = atlas.AddFontDefault();

  SymbolaEmoji symbola;
  if (readable(settings::kSansFont) && symbola.load(fonts.report)) {
    const float baseline = baseline_of(*read_font_file(settings::kSansFont), settings::kBodySize);
    // `next` only advances on success, so reserved emoji get consecutive code points: if the first
    // emoji has no glyph, the second one gets U+E000.
    ImWchar next = static_cast<ImWchar>(kFirstPrivateUse);
    for (const auto& entry : kEmojiSubstitutes) {
      if (symbola.reserve(atlas, fonts.body, entry.emoji, next, baseline)) {
        fonts.emoji[entry.emoji] = next++;
      }
    }
  }
  // At this point the body font (or the built-in font standing in for it) is the font added last,
  // since custom glyphs add no font, so the CJK face joins it.
  merge_cjk(atlas, settings::kBodySize, fonts.report);
  // `merge_cjk` reports only missing files, so the found entry is added here, once, although the
  // face is merged twice.
  if (readable(settings::kCjkFont)) {
    fonts.report.found.push_back(std::string("Noto Sans CJK SC (") + settings::kCjkFontKey + ")");
  }

  fonts.strong = add_font(atlas, settings::kSansBoldFont, settings::kBodySize, "DejaVu Sans Bold",
                          fonts.report);
  fonts.heading = add_font(atlas, settings::kSansFont, settings::kHeadingSize,
                           "DejaVu Sans (heading)", fonts.report);
  fonts.mono =
      add_font(atlas, settings::kMonoFont, settings::kBodySize, "DejaVu Sans Mono", fonts.report);
  // When the monospace file is missing no font was added, and an unguarded merge would land in the
  // heading font instead.
  if (fonts.mono) merge_cjk(atlas, settings::kBodySize, fonts.report);

  atlas.Build();
  // This must follow Build, which gives the reserved rectangles their positions; the painter keeps
  // its own copy of the symbol font, so ClearInputData afterwards does not affect it.
  symbola.paint(atlas);
  // The font files' bytes are not needed once the glyphs are in the atlas.
  atlas.ClearInputData();
  return fonts;
}

std::string drawable(std::string_view text, const std::map<char32_t, char32_t>& emoji) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = text::decode_at(text, at);
    char32_t shown = decoded.code_point;
    // Characters up to U+FFFF pass through unchanged. Above that, for example U+1F4CA becomes its
    // private-use glyph if one was reserved, or else U+25A5, and an emoji not in the map becomes
    // U+FFFD.
    if (shown > 0xFFFF) {
      const auto found = emoji.find(shown);
      shown = found == emoji.end() ? text::kReplacementCharacter : found->second;
    }
    text::append_utf8(out, shown);
    at += decoded.length;
  }
  return out;
}

}  // namespace zelvo::desktop
