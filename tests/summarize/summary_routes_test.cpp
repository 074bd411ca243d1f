#include "summarize/summary_routes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "summarize/site_hosts.hpp"
#include "summarize/summary_settings.hpp"

namespace zelvo::summarize {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SiteHosts, AbsentHostsMatchNoSite) {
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
  EXPECT_THAT(pre_clean_sites("https://www.securelist.com/x"), IsEmpty());
  EXPECT_THAT(pre_clean_sites("not a url"), IsEmpty());
}

TEST(SummarizeItem, AddressesWithoutADomainTakeTheGenericRoute) {
  const std::string content =
      "The loader arrived by mail. It spread.\n\nBanks were warned on Monday. They patched.";
  const std::string generic = summarize_text("Title", content, SummaryOptions{});
  ASSERT_FALSE(generic.empty());
  for (const char* url : {"", "not a url", "http://10.0.0.1/x", "file:///tmp/page.html"}) {
    EXPECT_EQ(summarize_item({.title = "Title", .item_url = url, .content = content}, {}), generic)
        << url;
  }
}

}  // namespace
}  // namespace zelvo::summarize
