#include "summarize/summary_routes.hpp"

#include <array>

#include "common/url/url.hpp"
#include "summarize/site_hosts.hpp"

namespace zelvo::summarize {
namespace {

// What a site's test decides.
enum class SiteRole { PreClean, Route };

// Which view of the host a site's test reads.
enum class HostPart { Domain, HostText };

struct SiteTest {
  SummarySite site;
  SiteRole role;
  HostPart part;
  bool (*passes)(HostView host);
};

// Every known site with its host test. Pre-cleaning sites run in this order;
// the route-chain sites are tried in this order and the first that passes
// decides.
constexpr std::array<SiteTest, 10> kSiteTests = {{
    {SummarySite::NewsSite, SiteRole::PreClean, HostPart::Domain, &is_news_site_host},
    {SummarySite::LabBlog, SiteRole::PreClean, HostPart::Domain, &is_lab_blog_host},
    {SummarySite::ThreatResearch, SiteRole::Route, HostPart::Domain, &is_threat_research_host},
    {SummarySite::SecurityVendor, SiteRole::Route, HostPart::HostText, &is_security_vendor_host},
    {SummarySite::ResearchBlog, SiteRole::Route, HostPart::Domain, &is_research_blog_host},
    {SummarySite::DetectionContent, SiteRole::Route, HostPart::Domain, &is_detection_content_host},
    {SummarySite::GovernmentAdvisory, SiteRole::Route, HostPart::Domain,
     &is_government_advisory_host},
    {SummarySite::EngineeringBlog, SiteRole::Route, HostPart::Domain, &is_engineering_blog_host},
    {SummarySite::CjkPortal, SiteRole::Route, HostPart::Domain, &is_cjk_portal_host},
    {SummarySite::VendorNews, SiteRole::Route, HostPart::Domain, &is_vendor_news_host},
}};

// A pre-cleaner: the item's content rewritten for its site.
using PreCleaner = std::string (*)(const ItemForSummary& item);
// A route: the finished summary of an item (its content pre-cleaned).
using Route = std::string (*)(const ItemForSummary& item, const SummaryOptions& options);

struct PreCleanerRow {
  SummarySite site;
  PreCleaner clean;
};

struct RouteRow {
  SummarySite site;
  Route summarize;
};

// The site cleaners plug in here, one row per site. A pre-cleaning site
// without a row leaves the content as it is; a route-chain site without a
// row takes the generic route.
constexpr std::array<PreCleanerRow, 0> kPreCleaners{};
constexpr std::array<RouteRow, 0> kSiteRoutes{};

std::string generic_route(const ItemForSummary& item, const SummaryOptions& options) {
  return summarize_text(item.title, item.content, options);
}

bool site_test_passes(const SiteTest& test, const Url& url) {
  return test.passes(test.part == HostPart::Domain ? url.domain() : url.host());
}

std::vector<SummarySite> passing_pre_clean_sites(const Url& url) {
  std::vector<SummarySite> sites;
  for (const SiteTest& test : kSiteTests) {
    if (test.role == SiteRole::PreClean && site_test_passes(test, url)) sites.push_back(test.site);
  }
  return sites;
}

std::optional<SummarySite> first_route_site(const Url& url) {
  for (const SiteTest& test : kSiteTests) {
    if (test.role == SiteRole::Route && site_test_passes(test, url)) return test.site;
  }
  return std::nullopt;
}

PreCleaner pre_cleaner_of(SummarySite site) {
  for (const PreCleanerRow& row : kPreCleaners) {
    if (row.site == site) return row.clean;
  }
  return nullptr;
}

Route route_of(std::optional<SummarySite> site) {
  if (site) {
    for (const RouteRow& row : kSiteRoutes) {
      if (row.site == *site) return row.summarize;
    }
  }
  return &generic_route;
}

}  // namespace

std::vector<SummarySite> pre_clean_sites(std::string_view item_url) {
  const auto url = Url::parse(item_url);
  return url ? passing_pre_clean_sites(*url) : std::vector<SummarySite>{};
}

std::optional<SummarySite> route_site(std::string_view item_url) {
  const auto url = Url::parse(item_url);
  return url ? first_route_site(*url) : std::nullopt;
}

std::string summarize_item(const ItemForSummary& item, const SummaryOptions& options) {
  const auto url = Url::parse(item.item_url);
  if (!url) return generic_route(item, options);
  ItemForSummary cleaned = item;
  for (const SummarySite site : passing_pre_clean_sites(*url)) {
    if (const PreCleaner clean = pre_cleaner_of(site)) cleaned.content = clean(cleaned);
  }
  return route_of(first_route_site(*url))(cleaned, options);
}

}  // namespace zelvo::summarize
