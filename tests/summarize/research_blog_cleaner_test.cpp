/*
 * Checks clean_research_blog_html, which picks the report text from a research blog page. Scripts
 * and markup go and paragraphs split at lower-case block tags. Consent, sign-up, label and short
 * heading paragraphs are dropped, and so are case-folded repeats. A leading share of the
 * paragraphs is skipped, and the text then starts at the first paragraph of at least ten words on
 * a research matter, or at the middle when none follows. At most two later paragraphs are
 * appended, each only while the text is still at most 1799 bytes.
 */
#include "summarize/research_blog_cleaner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaner_test_text.hpp"

namespace zelvo::summarize {
namespace {

using test::html_paragraph;

// Wraps each paragraph with html_paragraph inside html and body tags.
std::string page(const std::vector<std::string>& paragraphs) {
  std::string html = "<html><body>";
  for (const auto& paragraph : paragraphs) html += html_paragraph(paragraph);
  return html + "</body></html>";
}

// A plain prose paragraph that names no research matter; `n` tells them apart.
std::string plain(int n) {
  return "Paragraph " + std::to_string(n) + " tells how the team spent a long week on it.";
}

// A paragraph of ten words naming a research matter; `n` tells them apart.
std::string topical(int n) {
  return "Finding " + std::to_string(n) + " shows a heap overflow in the font parser.";
}

using Case = test::TextCase;

TEST(CleanResearchBlogHtml, Cases) {
  std::vector<std::string> ten;
  // Topical paragraphs sit at 3 and 5. Ten times 0.35 gives 3.5 and four paragraphs are skipped,
  // so the one at 3 is passed over and the text starts at 5.
  for (int i = 0; i < 10; ++i) ten.push_back(i == 3 || i == 5 ? topical(i) : plain(i));
  std::vector<std::string> seven;
  for (int i = 0; i < 7; ++i) seven.push_back(plain(i));

  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"only scripts and markup", "<script>document.write('<p>x</p>')</script><div></div>", ""},
      {"consent and sign-up paragraphs go",
       page({"We use cookies to improve the site.", "Read our Privacy notice.",
             "Subscribe to the newsletter.", "Enter your email here."}),
       ""},
      {"whole words only", page({"Please register now.", "The driver registers a callback."}),
       "The driver registers a callback."},
      {"labels and short headings go, long heading-like paragraphs stay",
       page({"Update: the vendor shipped a fix.", "Root Cause Analysis Part One",
             "A heading like paragraph of more than sixty one characters in all"}),
       "A heading like paragraph of more than sixty one characters in all"},
      {"a repeat in other letter case goes",
       page({"The Patch Landed In May.", "the patch landed in may."}), "The Patch Landed In May."},
      {"ten paragraphs skip four: 10 x 0.35 is 3.5 in single precision", page(ten),
       topical(5) + "\n\n" + plain(6) + "\n\n" + plain(7)},
      {"one paragraph that qualifies", page({topical(1)}), topical(1)},
      {"one paragraph that does not qualify: the middle slice", page({plain(1)}), plain(1)},
      {"no start: the paragraphs from the middle on", page(seven),
       plain(3) + "\n\n" + plain(4) + "\n\n" + plain(5)},
      {"nine topical words are too few",
       page({plain(0), "A heap overflow in the font parser was found.", plain(2), topical(3)}),
       topical(3)},
      {"upper-case block tags do not split",
       "<P>Finding 1 shows a heap overflow.</P><P>in the font parser today.</P>",
       "Finding 1 shows a heap overflow. in the font parser today."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clean_research_blog_html(c.text), c.expected) << c.name;
  }
}

// first is exactly 1799 bytes, still within the bound, so second is appended; the text then
// exceeds the bound and third is left out.
TEST(CleanResearchBlogHtml, AppendsWhileAtMost1799Bytes) {
  std::string first = "The exploit chain starts in the GDI rendering code";
  while (first.size() < 1798) first += " again";
  first.resize(1798);
  first += ".";
  ASSERT_EQ(first.size(), 1799u);
  const std::string second = std::string(98, 'b') + ".";
  const std::string third = std::string(98, 'c') + ".";
  EXPECT_EQ(
      clean_research_blog_html(page({plain(1), plain(2), first, second + " x", third + " y"})),
      first + "\n\n" + second + " x");
}

}  // namespace
}  // namespace zelvo::summarize
