/*
 * Checks strip_tag_manager_noise against a table of named cases, each compared whole with its name
 * printed on failure. Lines of tag-manager and page-script noise, the site's own tagline, name and
 * menus, and short symbol-only lines are dropped, and the lines left in a paragraph are joined by
 * single spaces. One paragraph is then returned. A paragraph of at least twenty words is
 * preferred, the first of equal letter counts among them, but one holding a page-code marker never
 * is. Without a preferred paragraph the one with most letters wins, the last of equals.
 */
#include "summarize/news_blog_cleaner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaner_test_text.hpp"
#include "summarize/summary_settings.hpp"

namespace zelvo::summarize {
namespace {

using test::words;

using Case = test::TextCase;

TEST(StripTagManagerNoise, Cases) {
  // prose_19 has more letters but fewer than twenty words, so this pair shows word count
  // outranking letter count.
  const std::string prose_25 = words(25, "loader");      // 150 letters
  const std::string prose_19 = words(19, "ransomware");  // 190 letters
  const std::string tagline(settings::kVendorNewsTagline);
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"all noise: the text with blank runs collapsed",
       "<script>dataLayer.push({});</script>\n\n  GTM-ABC12   ",
       "<script>dataLayer.push({});</script>\n\n GTM-ABC12"},
      {"a noise line vanishes and its neighbours join",
       "The loader came back.\nwindow.addEventListener('load', f)\nIt spread fast.",
       "The loader came back. It spread fast."},
      {"the site's tagline, name and menus are noise",
       tagline + "\n" + std::string(settings::kVendorNewsSiteName) + " home\n" +
           std::string(settings::kVendorNewsResearchMenu) +
           "\nEnglish Español Deutsch Português Français\nThe loader came back.",
       "The loader came back."},
      {"symbol-only lines of up to 40 characters vanish",
       "Short one.\n" + std::string(30, '-') + "\nShort two.\n" + std::string(50, '-'),
       "Short one. Short two. " + std::string(50, '-')},
      {"twenty words are preferred to more letters", prose_19 + "\n\n" + prose_25, prose_25},
      {"of preferred paragraphs with equal letters the first wins",
       words(20, "abcde") + "\n\n" + words(20, "vwxyz"), words(20, "abcde")},
      {"a paragraph naming page code is never preferred",
       words(30, "loader") + " boomerang\n\n" + prose_25, prose_25},
      {"without a preferred paragraph the most letters win, the last of equals",
       "Short one here.\n\nShort two here.", "Short two here."},
      {"...also one naming page code", "gtm- tags here and more letters\n\nShort one.",
       "gtm- tags here and more letters"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strip_tag_manager_noise(c.text), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zelvo::summarize
