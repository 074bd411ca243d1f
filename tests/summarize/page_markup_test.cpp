/*
 * Checks page_markup_text, which turns HTML into text, along with join_report_paragraphs and
 * kept_paragraphs. Only the lower-case tags <p>, </p> and <br /> become blank lines. Other tags,
 * and each whole script or style element in any case, become one space, while an unclosed script
 * keeps its text. References stay as written and no-break spaces become spaces.
 */
#include "summarize/page_markup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo::summarize {
namespace {

// With Remove a comment runs from <!-- to the next -->, so <!-->c--> is one block; with Keep, or
// when no --> follows, its first > ends it like any tag.
struct Case {
  std::string name;
  std::string html;
  CommentBlocks comments;
  std::string expected;
};

TEST(PageMarkupText, Cases) {
  const auto keep = CommentBlocks::Keep;
  const auto remove = CommentBlocks::Remove;
  const std::vector<Case> cases = {
      {"block tags as written become blank lines", "a<p>b</p><br />c<P>d<br class=x>e", keep,
       "a\n\nb\n\n\n\nc d e"},
      {"script and style elements in any letter case",
       "<script src=x>a</script>b<SCRIPT>c</Script>d<style media=all>e</STYLE>f", keep, " b d f"},
      {"block tags inside a script go with it", "<script>s = '<p>x</p>';</script>y", keep, " y"},
      {"an unclosed script stays, its tags become spaces", "<p>a</p><script>x", keep,
       "\n\na\n\n x"},
      {"an opening tag without its '>' stays", "a<script b", keep, "a<script b"},
      {"comments as blocks", "a<!-- x > y -->b<!-->c-->d", remove, "a b d"},
      {"comments left to the tag step", "a<!-- x > y -->b", keep, "a  y -->b"},
      {"an unclosed comment is left to the tag step", "a<!-- x >b", remove, "a b"},
      {"'<>' is no tag", "a<>b<c>d", keep, "a<>b d"},
      {"no-break spaces and references", "a\u00a0b &amp; c", keep, "a b &amp; c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_markup_text(c.html, c.comments), c.expected) << c.name;
  }
}

// From index 1 the 1799-byte paragraph is still within the bound, so it gains "\n\nb" and reaches
// 1802 bytes, and c is never added.
TEST(JoinReportParagraphs, AppendsWhileAtMost1799Bytes) {
  const std::vector<std::string> paragraphs = {"x", std::string(1799, 'a'), "b", "c", "d"};
  EXPECT_EQ(join_report_paragraphs(paragraphs, 1), paragraphs[1] + "\n\nb");
  EXPECT_EQ(join_report_paragraphs(paragraphs, 2), "b\n\nc\n\nd");
  EXPECT_EQ(join_report_paragraphs(paragraphs, 4), "d");
}

// É and é differ only in case, so the repeat test folds case beyond ASCII.
TEST(KeptParagraphs, DropsThenRepeatsInOtherLetterCase) {
  const auto drop_short = [](std::string_view p) { return p.size() < 3; };
  EXPECT_EQ(kept_paragraphs({"Éte x", "ab", "éTE X", "other"}, drop_short),
            (std::vector<std::string>{"Éte x", "other"}));
}

}  // namespace
}  // namespace zelvo::summarize
