/*
 * Tests clean_detection_content_page, which must return the first blank-line-separated paragraph
 * that reads as prose, passing over consent, marketing and code-like ones. The result is cut to
 * 2000 bytes on a character boundary. When no paragraph qualifies, the trimmed text itself comes
 * back.
 */
#include "summarize/detection_content_cleaner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaner_test_text.hpp"
#include "summarize/summary_settings.hpp"

namespace zelvo::summarize {
namespace {

using test::words;

// A prose paragraph of `count` words (more than 4) with a full stop inside,
// followed by `extra`.
std::string prose(std::size_t count, std::string_view extra = "") {
  // Detection, rules, help. and Teams are four words, so count - 4 'hunt' words make count in all;
  // prose(25) is 4 + 21 words.
  return "Detection rules help. Teams " + words(count - 4, "hunt") + std::string(extra);
}

using Case = test::TextCase;

TEST(CleanDetectionContentPage, Cases) {
  // Long enough in words to read as prose, this CSS rule must still be passed over, so the first
  // case yields the paragraph after it.
  const std::string style_rule =
      "img:is([sizes=\"auto\" i], [sizes^=\"auto,\" i]) { contain-intrinsic-size: 3000px 1500px } "
      "and many more words to pass the twenty word limit of prose paragraphs. here";
  // In the limits case the paragraphs with six semicolons, four braces, and the colon-joined
  // quoted pairs are all rejected; the one with five semicolons and three braces is the first
  // taken. In the last case neither paragraph qualifies, the second having a full stop only at its
  // end, so the whole text is returned.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"the first paragraph that reads as prose",
       style_rule + "\n\n" + prose(25) + "\n\n" + prose(30), prose(25)},
      {"lines of a paragraph join, blanks inside lines stay",
       "  Detection rules  help. Teams\n " + words(18, "hunt") + "\u00a0hunt  ",
       "Detection rules  help. Teams " + words(19, "hunt")},
      {"consent and marketing paragraphs are passed over",
       prose(30, " Read our privacy notice.") + "\n\n" + prose(30, " See the ") +
           std::string(settings::kDetectionContentMarketplace) + ".\n\n" +
           prose(30, " Try MITRE ATT&CK Audit.") + "\n\n" + prose(21),
       prose(21)},
      {"the site's template and structured data are code",
       prose(30, std::string(" ") + std::string(settings::kDetectionContentTemplateUrl)) + "\n\n" +
           prose(30, std::string(" ") + std::string(settings::kDetectionContentStructuredData)) +
           "\n\n" + prose(20),
       prose(20)},
      {"five semicolons and three braces pass, six or four do not",
       prose(25, " a;b;c;d;e;f;") + "\n\n" + prose(25, " {a}{b}") + "\n\n" +
           prose(25, " \"a\":\"b\":\"c\":\"d\":") + "\n\n" + prose(25, " a;b;c;d;e; {a}{"),
       prose(25, " a;b;c;d;e; {a}{")},
      {"a full stop only at the end does not qualify",
       "Twenty words " + std::string(85, 'x') +
           "\n\none two three four five six seven eight nine "
           "ten eleven twelve thirteen fourteen fifteen "
           "sixteen seventeen eighteen nineteen end.",
       "Twenty words " + std::string(85, 'x') +
           "\n\none two three four five six seven eight nine "
           "ten eleven twelve thirteen fourteen fifteen "
           "sixteen seventeen eighteen nineteen end."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clean_detection_content_page(c.text), c.expected) << c.name;
  }
}

TEST(CleanDetectionContentPage, CutsTo2000Bytes) {
  std::string long_prose = prose(20);
  while (long_prose.size() < 2500) long_prose += " hunt";
  // Prose longer than 2000 bytes comes back as exactly its first 2000 bytes, and the 'short'
  // paragraph before it is skipped.
  EXPECT_EQ(clean_detection_content_page("short\n\n" + long_prose), long_prose.substr(0, 2000));

  const std::string no_prose =
      "  x" + std::string(1998, 'y') + "\u00e9tail";  // é straddles byte 2000
  // With no prose the leading blanks go. 'x' plus 1998 'y' is 1999 bytes, so the two-byte é would
  // cross the 2000-byte cut and the result stops before it.
  EXPECT_EQ(clean_detection_content_page(no_prose), "x" + std::string(1998, 'y'));
}

}  // namespace
}  // namespace zelvo::summarize
