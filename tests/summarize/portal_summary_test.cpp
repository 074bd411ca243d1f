/*
 * Checks summarize_portal_article, which builds a summary from a CJK portal body, along with
 * split_cjk_sentences and is_cjk_boilerplate_line. An explicit Summary line gives its first
 * sentence. Otherwise share lines, comment lines and blank lines go, and the first five sentences
 * are taken. A first sentence holding the title or forming a footer menu is dropped without a
 * sixth taking its place. A repeat that differs only in white space is not taken again.
 */
#include "summarize/portal_summary.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaner_test_text.hpp"

namespace zelvo::summarize {
namespace {

using test::repeated;

using ::testing::ElementsAre;

const std::string kTitle = "新型勒索软件攻击制造业";

struct Case {
  std::string name;
  std::string title;
  std::string text;
  std::string expected;
};

TEST(SummarizePortalArticle, Cases) {
  const std::string s2_to_5 = "第二句话在这里。第三句话在这里。第四句话在这里。第五句话在这里。";
  const std::vector<Case> cases = {
      {"empty", kTitle, "", ""},
      {"explicit summary section as it is", kTitle,
       "概述\nSummary: The attackers used a new loader to reach banks. More.\n第二句话在这里。",
       "The attackers used a new loader to reach banks."},
      {"a first sentence holding the title is dropped", kTitle,
       "据报道，新型勒索软件攻击制造业企业。" + s2_to_5 + "第六句话在这里。", s2_to_5},
      {"an empty title drops nothing", "",
       "据报道，新型勒索软件攻击制造业企业。" + s2_to_5 + "第六句话在这里。",
       "据报道，新型勒索软件攻击制造业企业。" + s2_to_5},
      {"lines without sentence marks: first line, then the whole body", kTitle,
       "第一行没有标点\n第二行也没有", "第一行没有标点第一行没有标点\n第二行也没有"},
      {"a one-line body without marks comes out once", kTitle, "只有一行没有标点",
       "只有一行没有标点"},
      {"lines naming share or comment go", "",
       "第一句话的内容在这里。\n欢迎分享本文给朋友们。\n第三句话的内容在这里。\n发表评论",
       "第一句话的内容在这里。第三句话的内容在这里。"},
      {"blank lines do not survive; the top-up compares without white space", "",
       "第一段的第一句。第一段的第二句。\n\n第二段 的第一句。\n\n第 一段的第一句。第三句。",
       "第一段的第一句。第一段的第二句。第二段 的第一句。第三句。"},
      {"a first sentence that is a footer menu goes", "",
       "资讯 快讯 专题。" + repeated("正文内容", 20) + "。第二句话在这里。",
       repeated("正文内容", 20) + "。第二句话在这里。"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(summarize_portal_article(c.title, c.text, SummaryOptions{}), c.expected) << c.name;
  }
}

// One byte plus 600 three-byte characters makes 1801 bytes; the summary keeps 599 whole
// characters, 1798 bytes, rather than ending inside the 600th.
TEST(SummarizePortalArticle, CutAtACharacterBoundary) {
  const std::string text = std::string("a").append(repeated("字", 600));  // 1801 bytes, no mark
  const std::string summary = summarize_portal_article("", text, SummaryOptions{});
  EXPECT_EQ(summary, std::string("a").append(repeated("字", 599)));
  EXPECT_EQ(summary.size(), 1798u);
}

// An ASCII full stop ends a sentence even between digits; ends are trimmed, so white-space-only
// input gives no sentences.
TEST(SplitCjkSentences, EveryMarkEndsASentence) {
  EXPECT_THAT(split_cjk_sentences(" 版本3.5发布了。新功能！ 真的吗？好 "),
              ElementsAre("版本3.", "5发布了。", "新功能！", "真的吗？", "好"));
  EXPECT_THAT(split_cjk_sentences("。 。"), ElementsAre("。", "。"));
  EXPECT_TRUE(split_cjk_sentences(" \n ").empty());
}

// Only the fullwidth colon after the label counts.
TEST(IsCjkBoilerplateLine, Phrases) {
  EXPECT_TRUE(is_cjk_boilerplate_line("  上一篇：新型攻击  "));
  EXPECT_TRUE(is_cjk_boilerplate_line("作者：张三"));
  EXPECT_FALSE(is_cjk_boilerplate_line("作者:张三"));
  EXPECT_FALSE(is_cjk_boilerplate_line("攻击者利用漏洞获得权限。"));
}

}  // namespace
}  // namespace zelvo::summarize
