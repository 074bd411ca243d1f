// summarize-one on the page of every known site, through the built program:
// each site's own cleaner makes the stored summary; an empty page and a page
// of nothing but the site's furniture store the cleaner's fallback.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/db/database.hpp"
#include "support/db_queries.hpp"
#include "support/sandbox.hpp"
#include "support/site_pages.hpp"

namespace zelvo {
namespace {

// For each page: the summary expected from the page itself, a text made only of that site's
// furniture, and the summary expected for that text. An empty furniture_summary means an empty
// string replaces the older summary.
struct Expected {
  std::string page_summary;
  std::string furniture;  // a page of nothing but the site's furniture
  // In lab_blog's entry the expected text is the furniture with the double space after Tags:
  // closed up, given twice and joined by one space. government_advisory's is its furniture without
  // the trailing newline.
  std::string furniture_summary;
};

// Built on the first call and shared by every instance. at() throws std::out_of_range for a page
// name with no entry, which fails that test.
const std::map<std::string, Expected>& expected_by_page() {
  static const std::map<std::string, Expected> expected = {
      {"news_site.txt",
       {"A new loader called FrostByte has been observed targeting banks across Europe since "
        "December. The operators send invoices that carry a macro, which fetches the loader from "
        "compromised sites. Researchers at two firms linked the activity to a group tracked "
        "since 2021. Banks were told to block macros in documents that arrive from outside the "
        "organisation.",
        "Home\nBy\nJane Doe\nFacebook\nTwitter\nRelated Stories\nA long line that goes with the "
        "tail.",
        ""}},
      {"lab_blog.txt",
       {"Mar 5, 2024 Lab researchers found a new backdoor in firmware images. It hides in the "
        "boot sector. Removal requires a reflash.",
        "Posted on May 1\nTags:  apt\nSubscribe",
        "Posted on May 1\nTags: apt\nSubscribe Posted on May 1\nTags: apt\nSubscribe"}},
      {"threat_research.txt",
       {"We observed a loader campaign that targets logistics firms in three regions and "
        "delivers a remote access tool through signed installers. The operators rotate their "
        "infrastructure weekly and reuse the same code-signing certificate across waves.",
        "var maindomain_lang = 'en';\njQuery(document).ready(init);", ""}},
      {"security_vendor.html",
       {"The attack chain starts with a phishing email that carries a compressed attachment. "
        "The loader keeps persistence through a registry run key and a scheduled task. The "
        "research team observed a new loader campaign that targets banks in Europe and delivers "
        "a remote access tool through malicious invoices. The loader checks for sandboxes "
        "before it runs.",
        "<script>var a = 1;</script><p>Affected Platforms: Windows</p><p>Technical Analysis</p>",
        ""}},
      {"research_blog.html",
       {"With a second bug we turned the overflow into reliable code execution in the renderer "
        "process. The vendor fixed both issues in the May update. The heap overflow happens "
        "when a glyph count exceeds the table size, which lets an attacker write past the end "
        "of a buffer. With a second bug we turned the overflow into reliable code execution in "
        "the renderer process.",
        "<p>We use cookies.</p><div>Subscribe by email</div>", ""}},
      {"detection_content.txt",
       {"Detection engineers can now hunt the new loader with rules that watch for its "
        "installer and its scheduled task. The rules map to several ATT&CK techniques and run "
        "in most SIEM platforms.",
        "Accelerate MDR Services", "Accelerate MDR Services Accelerate MDR Services"}},
      {"government_advisory.txt",
       {"WASHINGTON \u2013 The Cybersecurity Agency and the FBI released a joint advisory today "
        "on a loader campaign that targets the U.S. energy sector. Actors gain access through "
        "exposed VPN appliances. They deploy the loader within 3.5 hours. Victims should patch "
        "now. Logs should be kept for 90 days. Backups help.",
        "Skip to main content\nRelease Date: May 01, 2024\nKey Recommendations\n",
        "Skip to main content\nRelease Date: May 01, 2024\nKey Recommendations"}},
      {"engineering_blog.txt",
       {"Cold starts used to take 400 ms on our edge. We traced most of that time to loading "
        "large scripts from disk. The fix was to keep a warm pool of isolates. Since then the "
        "median dropped to 180 ms in every region.",
        "How we cut cold starts in half\n2024-05-01\nJane Doe\n", ""}},
      {"cjk_portal.txt",
       {"研究人员发现一个新的勒索软件家族正在针对国内制造业企业发起攻击，攻击者利用漏洞获得初始访"
        "问权限。该组织随后在内网横向移动，窃取敏感数据并加密关键服务器上的文件。受害企业被要求在七"
        "日内支付赎金，否则数据将被公开。安全团队建议企业及时修补漏洞并加强备份。",
        "主站 分类 漏洞 工具 活动 搜索 登录 注册\n关注\nCopyright 2024", ""}},
      {"vendor_news.txt",
       {"Researchers found a new version of a loader that hides its payload inside images and "
        "fetches them from public file-sharing services, which makes the traffic look harmless "
        "to most network monitoring tools used today.",
        "window.dataLayer = [];\n----------", "window.dataLayer = []; window.dataLayer = [];"}},
  };
  return expected;
}

// Parameterised on the pages from site_pages(); each instance gets a fresh sandbox with no feeds
// and no technique rules.
class SiteSummaries : public ::testing::TestWithParam<testing::SitePage> {
 protected:
  void SetUp() override {
    box.add_config("feeds.yaml", "feeds: []\n");
    box.add_config("attack_map.yaml", "[]\n");
    // No seed rows, so each test has only the three items it adds itself.
    box.seed_database("");
  }

  // Every item starts with the summary 'an older summary', so an expected empty result shows that
  // the run overwrote it.
  std::int64_t add_item(const std::string& url, const std::string& content) {
    auto conn = db::Connection::open(box.work_dir() / "ti.db");
    conn.prepare(
            "INSERT INTO items(source, source_url, item_url, title, content, summary) "
            "VALUES ('Site', 'https://feed.example/', ?1, ?2, ?3, 'an older summary')")
        .bind_all(url, GetParam().title, content)
        .run();
    // Read on the connection that did the insert, so this is the new item's id.
    return conn.last_insert_rowid();
  }

  // Runs summarize-one on the item and returns its stored summary.
  std::string summarize(std::int64_t id) {
    // The program runs as its own process; standard output must be exactly the one confirmation
    // line.
    const auto run = box.run({"summarize-one", std::to_string(id)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "[summaries] item " + std::to_string(id) + " summarized.\n");
    // A fresh connection is opened after the program has exited to read what it stored; at(0)
    // throws if the row is missing.
    auto conn = db::Connection::open(box.work_dir() / "ti.db");
    return testing::query_texts(conn, "SELECT summary FROM items WHERE id = " + std::to_string(id))
        .at(0);
  }

  test::Sandbox box;
};

TEST_P(SiteSummaries, EachSiteStoresItsCleanersSummary) {
  const testing::SitePage& site = GetParam();
  const Expected& expected = expected_by_page().at(site.name);
  // host_spellings gives pairs of a host spelling and a flag; both flags must be true before the
  // spellings are used.
  const auto spellings = testing::host_spellings(site);
  ASSERT_TRUE(spellings[0].second && spellings[1].second);

  // The page goes under the second spelling, the empty item under the first and the furniture
  // under the default url(), so each of three host forms carries an item. The suffixes keep the
  // three item URLs apart.
  const auto page = add_item(site.url(spellings[1].first), testing::read_site_page(site));
  const auto empty = add_item(site.url(spellings[0].first) + "empty", "");
  const auto furniture = add_item(site.url() + "furniture", expected.furniture);

  EXPECT_EQ(summarize(page), expected.page_summary);
  // Empty content still succeeds and stores an empty string over the older summary.
  EXPECT_EQ(summarize(empty), "");
  EXPECT_EQ(summarize(furniture), expected.furniture_summary);
}

// Test names are page names cut at the first dot, so news_site.txt runs as
// Sites/SiteSummaries.EachSiteStoresItsCleanersSummary/news_site.
INSTANTIATE_TEST_SUITE_P(Sites, SiteSummaries, ::testing::ValuesIn(testing::site_pages()),
                         [](const auto& info) {
                           return info.param.name.substr(0, info.param.name.find('.'));
                         });

}  // namespace
}  // namespace zelvo
