/*
 * Checks how an item's address picks its summary route. Each host predicate compares a host in any
 * letter case, with its own rule for subdomains. route_site returns the site of the first
 * predicate that passes, or nothing, and pre_clean_sites lists the sites handled separately.
 * summarize_item then summarises a page through its site's own way, or falls back to
 * summarize_text, which addresses without a domain host also get. The site-page fixtures check
 * that each site's own way differs from the generic one and which host spellings reach it.
 */
#include "summarize/summary_routes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cleaner_test_text.hpp"
#include "summarize/site_hosts.hpp"
#include "summarize/summary_settings.hpp"
#include "support/site_pages.hpp"

namespace zelvo::summarize {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SiteHosts, AbsentHostsMatchNoSite) {
  // Each predicate takes an optional host, so both an absent host and an empty one are tried.
  for (auto test :
       {&is_news_site_host, &is_lab_blog_host, &is_threat_research_host, &is_security_vendor_host,
        &is_research_blog_host, &is_detection_content_host, &is_government_advisory_host,
        &is_engineering_blog_host, &is_cjk_portal_host, &is_vendor_news_host}) {
    EXPECT_FALSE(test(std::nullopt));
    EXPECT_FALSE(test(""));
  }
}

TEST(SiteHosts, ComparisonsFollowTheSiteTable) {
  const std::string vendor(settings::kSecurityVendorDomain);
  EXPECT_TRUE(is_security_vendor_host(vendor));
  EXPECT_TRUE(is_security_vendor_host("WWW." + vendor));
  EXPECT_TRUE(is_security_vendor_host("a.b." + vendor));
  // The domain must begin at a label boundary: a longer label that ends in it fails, and so does
  // the domain followed by another label.
  EXPECT_FALSE(is_security_vendor_host("x" + vendor));
  EXPECT_FALSE(is_security_vendor_host(vendor + ".example"));

  const std::string agency(settings::kGovernmentAdvisoryDomain);
  EXPECT_TRUE(is_government_advisory_host(agency));
  EXPECT_TRUE(is_government_advisory_host("Www." + agency));
  EXPECT_FALSE(is_government_advisory_host("www.www." + agency));
  EXPECT_FALSE(is_government_advisory_host("alerts." + agency));

  const std::string blog(settings::kEngineeringBlogHost);
  EXPECT_TRUE(is_engineering_blog_host("BLOG.CloudFlare.COM"));
  EXPECT_FALSE(is_engineering_blog_host("www." + blog));
}

struct RouteCase {
  std::string name;
  std::string item_url;
  // Empty when the address should take no site-specific route.
  std::optional<SummarySite> site;
};

class RouteSite : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteSite, FirstPassingTestOfTheChainDecides) {
  EXPECT_EQ(route_site(GetParam().item_url), GetParam().site);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RouteSite,
    ::testing::Values(
        RouteCase{"ThreatResearch", "https://unit42.paloaltonetworks.com/loader/",
                  SummarySite::ThreatResearch},
        RouteCase{"VendorUpperCase", "HTTPS://FORTINET.COM/blog", SummarySite::SecurityVendor},
        RouteCase{"VendorSubdomain", "https://www.fortinet.com/blog/threat-research/x",
                  SummarySite::SecurityVendor},
        RouteCase{"ResearchBlog", "https://googleprojectzero.blogspot.com/2024/06/x.html",
                  SummarySite::ResearchBlog},
        RouteCase{"DetectionContent", "https://socprime.com/blog/x/",
                  SummarySite::DetectionContent},
        RouteCase{"DetectionContentWithWww", "https://www.socprime.com/blog/x/", std::nullopt},
        RouteCase{"Agency", "https://www.cisa.gov/news-events/alerts/x",
                  SummarySite::GovernmentAdvisory},
        RouteCase{"AgencyOtherSubdomain", "https://us-cert.cisa.gov/ncas", std::nullopt},
        RouteCase{"EngineeringBlog", "https://Blog.Cloudflare.com/x/",
                  SummarySite::EngineeringBlog},
        RouteCase{"Portal", "https://www.freebuf.com/articles/1.html", SummarySite::CjkPortal},
        RouteCase{"VendorNews", "https://WWW.WeLiveSecurity.com/en/x/", SummarySite::VendorNews},
        RouteCase{"PreCleanedNewsSite", "https://thehackernews.com/2024/x.html", std::nullopt},
        RouteCase{"OtherHost", "https://example.com/x", std::nullopt},
        RouteCase{"AddressLiteral", "http://192.0.2.7/fortinet.com", std::nullopt},
        RouteCase{"Ipv6Literal", "http://[2001:db8::1]/", std::nullopt},
        RouteCase{"NotAUrl", "fortinet.com/blog", std::nullopt},
        RouteCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(PreCleanSites, EachPreCleaningSiteByItsOwnTest) {
  EXPECT_THAT(pre_clean_sites("https://TheHackerNews.com/x"), ElementsAre(SummarySite::NewsSite));
  EXPECT_THAT(pre_clean_sites("https://securelist.com/x"), ElementsAre(SummarySite::LabBlog));
  // The lab blog host accepts only its exact spelling.
  EXPECT_THAT(pre_clean_sites("https://www.securelist.com/x"), IsEmpty());
  EXPECT_THAT(pre_clean_sites("not a url"), IsEmpty());
}

TEST(SummarizeItem, AddressesWithoutADomainTakeTheGenericRoute) {
  const std::string content =
      "The loader arrived by mail. It spread.\n\nBanks were warned on Monday. They patched.";
  const std::string generic = summarize_text("Title", content, SummaryOptions{});
  ASSERT_FALSE(generic.empty());
  // An empty address, a non-address, a numeric host and a host-less file address all give the
  // generic summary of the same title and content.
  for (const char* url : {"", "not a url", "http://10.0.0.1/x", "file:///tmp/page.html"}) {
    EXPECT_EQ(summarize_item({.title = "Title", .item_url = url, .content = content}, {}), generic)
        << url;
  }
}

// Every site's page summarised through its own address takes a way of its
// own (the result differs from the generic summary), and every spelling of
// the host that the site table accepts takes the same way; the others take
// the generic route.
TEST(SummarizeItem, EachSiteIsReachedByTheHostSpellingsItsTestTakes) {
  for (const auto& site : testing::site_pages()) {
    const std::string content = testing::read_site_page(site);
    const ItemForSummary canonical{.title = site.title, .item_url = site.url(), .content = content};
    const std::string own = summarize_item(canonical, {});
    const std::string generic = summarize_text(site.title, content, {});
    // Stops at any site whose own way yields the generic text, because the spelling checks below
    // could not then tell the two routes apart.
    ASSERT_NE(own, generic) << site.name;
    // Each spelling comes with whether it should reach the site's own way; spellings that should
    // not must give the generic summary.
    for (const auto& [spelling, reaches] : testing::host_spellings(site)) {
      ItemForSummary item = canonical;
      item.item_url = site.url(spelling);
      EXPECT_EQ(summarize_item(item, {}), reaches ? own : generic) << site.name << " " << spelling;
    }
  }
}

// Paragraphs of a vendor page: one before the article, one in it.
const std::string kBeforeArticle =
    "Our analysts observed a botnet campaign spreading through home routers across Asia.";
const std::string kInArticle =
    "The research team observed a loader campaign that targets banks in Europe this spring.";

std::string vendor_summary(const std::string& title, const std::string& page) {
  return summarize_item(
      {.title = title,
       .item_url = "https://www." + std::string(settings::kSecurityVendorDomain) + "/blog/x",
       .content = page},
      {});
}

TEST(SummarizeItem, VendorPagesAreCutAtTheArticle) {
  using test::html_paragraph;
  const std::string a = html_paragraph(kBeforeArticle);
  const std::string b = html_paragraph(kInArticle);
  // The generic summary of one paragraph of one sentence is that sentence.
  const std::string from_article = kInArticle;
  // Both paragraphs: the second lead, then the body's first two sentences.
  const std::string whole = kInArticle + " " + kBeforeArticle + " " + kInArticle;

  // The title as stored, letter case included.
  EXPECT_EQ(vendor_summary("Loader Hits Banks", a + "<h2>Loader Hits Banks</h2>" + b),
            from_article);
  // The title is matched in its stored letter case, so a lower-case title misses the heading and
  // the whole page is summarised.
  EXPECT_EQ(vendor_summary("loader hits banks", a + "<h2>Loader Hits Banks</h2>" + b), whole);
  // Without the title: from the first of "<h1", "page-title" and "<main"
  // (ASCII letters in any case) that occurs at all, even after another.
  EXPECT_EQ(
      vendor_summary("Other", R"(<div class="page-title">x</div>)" + a + "<H1>Title</H1>" + b),
      from_article);
  // In the case above, "page-title" stands first in the page, but "<h1" is looked for first and is
  // found after the first paragraph, so the cut falls there. Here "page-title" sits in a class
  // name written in other letter case.
  EXPECT_EQ(vendor_summary("Other", a + R"(<div class="Page-Title">x</div>)" + b), from_article);
  // "<main" opens the page, yet "page-title" inside the later paragraph ranks ahead of it, so the
  // cut falls at "page-title".
  EXPECT_EQ(vendor_summary("Other", "<main>" + a + "<p>page-title</p>" + b), from_article);
  EXPECT_EQ(vendor_summary("Other", a + "<MAIN>" + b), from_article);
  // Neither title nor markers, or an empty title: the whole page.
  EXPECT_EQ(vendor_summary("Other", a + b), whole);
  // An empty title also turns off the marker cut, so the "<h1>" here is ignored.
  EXPECT_EQ(vendor_summary("", a + "<h1>Title</h1>" + b), whole);
}

TEST(SummarizeItem, ThreatResearchSummariesOfPageScriptAreEmpty) {
  const auto summary = [](const std::string& content) {
    return summarize_item(
        {.title = "Loader",
         .item_url = "https://" + std::string(settings::kThreatResearchHost) + "/loader/",
         .content = content},
        {});
  };
  // A key point built around two stylesheet file names.
  const std::string key_point =
      "The loader reached hosts through the shared criticaltop.min.css and "
      "deferedproductnav.min.css files of a hijacked site.";
  // Even with a key point under the heading, the result is empty because that text is judged page
  // noise.
  EXPECT_EQ(summary("Executive Summary\n\n" + key_point + "\n\nA\n\nB"), "");
  // No key point: the generic summary, noise-checked the same way.
  EXPECT_EQ(summary("jQuery(document).ready(init);\nwindow.onload = start;"), "");
  // Plain prose passes the same check unchanged.
  EXPECT_EQ(summary("The loader is back. It hit banks."), "The loader is back. It hit banks.");
  EXPECT_EQ(summary(" \n "), "");
}

}  // namespace
}  // namespace zelvo::summarize
