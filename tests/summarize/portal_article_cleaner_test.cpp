#include "summarize/portal_article_cleaner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaner_test_text.hpp"
#include "summarize/summary_settings.hpp"

namespace zelvo::summarize {
namespace {

using test::repeated;

const std::string kTitle = "新型勒索软件攻击制造业";
// Eight short distinct words, enough for is_portal_nav_line to accept the line.
const std::string kNav = "主站 分类 漏洞 工具 活动 搜索 登录 注册";
// Prose lines: long, mostly CJK, with fullwidth punctuation.
const std::string kProse1 =
    "研究人员发现一个新的勒索软件家族正在针对国内制造业企业发起攻击，攻击者利用漏洞获得初始访问权限"
    "。";
const std::string kProse2 =
    "该组织随后在内网横向移动，窃取敏感数据并加密关键服务器上的文件，要求受害者支付赎金。";

// Each part is followed by a line feed, so every built input ends in one.
std::string lines(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += part + "\n";
  return out;
}

struct Case {
  std::string name;
  std::string text;
  std::string title;
  std::string expected;
};

TEST(CleanPortalArticle, Cases) {
  const std::string breadcrumb = "首页 > 资讯 > " + kTitle;
  const std::string stamp = "2024-05-01 10:30";
  // The two share lines differ by one trailing character and only the longer stays, so the
  // share-line length bound falls between them. The byline prefix is skipped when bare or followed
  // by a colon or space, but not when text follows it directly.
  const std::vector<Case> cases = {
      {"empty", "", kTitle, ""},
      {"after the second line holding the title",
       lines({kNav, breadcrumb, "作者：张三", kTitle, stamp, kProse1, "分享", kProse2,
              "Copyright © 2024 " + std::string(settings::kCjkPortalName), "更多内容"}),
       kTitle, kProse1 + "\n" + kProse2},
      {"after the only line holding the title",
       lines({kNav, "首页 > 资讯", kTitle, stamp, kProse1, kProse2}), kTitle,
       kProse1 + "\n" + kProse2},
      {"the first taken line holding the title goes, later ones stay",
       lines({kTitle, kTitle, kTitle + "，研究人员称之为迄今最快的攻击。", kTitle + "再次出现。"}),
       kTitle, kTitle + "再次出现。"},
      {"the title on the last line only leaves nothing", lines({kNav, kProse1, kTitle}), kTitle,
       ""},
      {"without the title: the first prose line", lines({kNav, "短的一行", kProse1, kProse2}), "",
       kProse1 + "\n" + kProse2},
      {"a prose line first: the first line that is no navigation line",
       lines({kProse1, kNav, kProse2}), "", kProse1 + "\n" + kNav + "\n" + kProse2},
      {"no prose in the first 250 lines: past the navigation lines",
       repeated(kNav + "\n", 260) + lines({"普通的一行文字", kProse1}), "",
       "普通的一行文字\n" + kProse1},
      {"end markers are case-sensitive",
       lines({kNav, kProse1, "本站文章 copyright 归作者所有", kProse2, "Copyright 2024", kProse1}),
       "", kProse1 + "\n本站文章 copyright 归作者所有\n" + kProse2},
      {"script ends the body", lines({kNav, kProse1, "<script>var a;</script>", kProse2}), "",
       kProse1},
      {"sidebar lines and bylines are skipped",
       lines({kNav, kProse1, "2024-05-01 10:30:15", "----··••..",
              "这是一段包含分享二字但是长度超过四十个字符的正文内容用于测试边界情况是否正确处理",
              "这是一段包含分享二字但是长度超过四十个字符的正文内容用于测试边界情况是否正确处理了",
              "本文由：某某", "本文由 某某", "本文由", "本文由某某独家发布的调查", kProse2}),
       "",
       kProse1 +
           "\n这是一段包含分享二字但是长度超过四十个字符的正文内容用于测试边界情况是否正确处理了"
           "\n" +
           "本文由某某独家发布的调查\n" + kProse2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clean_portal_article(c.text, c.title), c.expected) << c.name;
  }
}

TEST(PortalLineTests, NavigationLines) {
  const std::string two_words = "主站 分类 ";
  // The two words and their spaces make six characters, so 74 more make 80. One character more
  // fails, four words pass even past 200 characters, and one word repeated three times never
  // passes.
  const std::string filler_80 = two_words + repeated("文", 80 - 6);  // 80 characters
  EXPECT_TRUE(is_portal_nav_line(filler_80));
  EXPECT_FALSE(is_portal_nav_line(filler_80 + "文"));
  EXPECT_TRUE(is_portal_nav_line("主站 分类 漏洞 工具 " + repeated("文", 200)));
  EXPECT_FALSE(is_portal_nav_line("主站 主站 主站"));
  EXPECT_TRUE(is_portal_nav_line("  政 府 CNCERT  "));
}

// A date needs a two-digit month and a time needs two-digit minutes; rows of only dashes, dots,
// bullets and middle dots pass, and an asterisk does not.
TEST(PortalLineTests, SidebarLines) {
  EXPECT_TRUE(is_portal_sidebar_line("2024-05-01"));
  EXPECT_TRUE(is_portal_sidebar_line("2024-05-01 10:30 10:30:15"));
  EXPECT_FALSE(is_portal_sidebar_line("2024-5-01 10:30"));
  EXPECT_FALSE(is_portal_sidebar_line("2024-05-01 10:3"));
  EXPECT_TRUE(is_portal_sidebar_line(" 点赞 12 "));
  EXPECT_TRUE(is_portal_sidebar_line(""));
  EXPECT_TRUE(is_portal_sidebar_line("-.\u2022\u00b7"));
  EXPECT_FALSE(is_portal_sidebar_line("-.*"));
}

// Only some words after the site name mark a footer; a menu line needs three words and must stay
// short.
TEST(PortalLineTests, FooterLines) {
  const std::string name(settings::kCjkPortalName);
  EXPECT_TRUE(is_portal_footer_line(name + " 主站"));
  EXPECT_TRUE(is_portal_footer_line(name + " - 网络安全行业门户"));
  EXPECT_FALSE(is_portal_footer_line(name + " 报道"));
  EXPECT_TRUE(is_portal_footer_line("资讯 快讯 专题"));
  EXPECT_FALSE(is_portal_footer_line("资讯 快讯"));
  EXPECT_FALSE(is_portal_footer_line("资讯 快讯 专题 " + repeated("文", 60)));
}

}  // namespace
}  // namespace zelvo::summarize
