#include "summarize/summary_routes.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>

#include "common/text/ascii.hpp"
#include "common/text/text.hpp"
#include "common/text/utf8.hpp"
#include "common/url/url.hpp"
#include "summarize/advisory_summary.hpp"
#include "summarize/detection_content_cleaner.hpp"
#include "summarize/engineering_blog_cleaner.hpp"
#include "summarize/lab_blog_cleaner.hpp"
#include "summarize/news_blog_cleaner.hpp"
#include "summarize/news_page_cleaner.hpp"
#include "summarize/portal_article_cleaner.hpp"
#include "summarize/portal_summary.hpp"
#include "summarize/research_blog_cleaner.hpp"
#include "summarize/research_key_points.hpp"
#include "summarize/site_hosts.hpp"
#include "summarize/vendor_report_cleaner.hpp"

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

// The generic summary of `text` in place of the item's content.
std::string generic_summary_of(const ItemForSummary& item, std::string_view text,
                               const SummaryOptions& options) {
  return summarize_text(item.title, text, options);
}

std::string generic_route(const ItemForSummary& item, const SummaryOptions& options) {
  return generic_summary_of(item, item.content, options);
}

std::string clean_news_site_item(const ItemForSummary& item) {
  return clean_news_page(item.content);
}

std::string clean_lab_blog_item(const ItemForSummary& item) {
  return clean_lab_blog_text(item.content);
}

// The key points, else the generic summary; empty when what came out reads
// as page script.
std::string threat_research_route(const ItemForSummary& item, const SummaryOptions& options) {
  std::optional<std::string> key_points;
  if (!text::trim(item.content).empty()) key_points = extract_research_key_points(item.content);
  std::string summary = key_points ? std::move(*key_points) : generic_route(item, options);
  if (is_script_noise_summary(summary)) summary.clear();
  return summary;
}

// Where a vendor page's first occurrence of `marker` starts, ASCII letters
// compared without case.
std::size_t find_ascii_nocase(std::string_view page, std::string_view marker) {
  const auto found =
      std::search(page.begin(), page.end(), marker.begin(), marker.end(),
                  [](char a, char b) { return ascii::to_lower(a) == ascii::to_lower(b); });
  return found == page.end() ? std::string_view::npos : std::size_t(found - page.begin());
}

// The part of a vendor page from the article on: from the first occurrence
// of the title as stored (an empty title is found at the start), else from
// the first of "<h1", "page-title" and "<main" that occurs at all (tried in
// that order), else the whole page.
std::string_view vendor_article_part(std::string_view page, std::string_view title) {
  if (title.empty()) return page;
  const auto title_at =
      std::search(page.begin(), page.end(), std::boyer_moore_searcher(title.begin(), title.end()));
  if (title_at != page.end()) return page.substr(std::size_t(title_at - page.begin()));
  for (const std::string_view marker : {"<h1", "page-title", "<main"}) {
    const std::size_t at = find_ascii_nocase(page, marker);
    if (at != std::string_view::npos) return page.substr(at);
  }
  return page;
}

// A vendor report's extract is summarised from at most this many bytes.
constexpr std::size_t kVendorExtractBytes = 9000;

std::string security_vendor_route(const ItemForSummary& item, const SummaryOptions& options) {
  const std::string extract =
      clean_vendor_report_html(vendor_article_part(item.content, item.title));
  return generic_summary_of(item, text::cut_to_bytes(extract, kVendorExtractBytes), options);
}

std::string research_blog_route(const ItemForSummary& item, const SummaryOptions& options) {
  return generic_summary_of(item, clean_research_blog_html(item.content), options);
}

std::string detection_content_route(const ItemForSummary& item, const SummaryOptions& options) {
  return generic_summary_of(item, clean_detection_content_page(item.content), options);
}

std::string government_advisory_route(const ItemForSummary& item, const SummaryOptions&) {
  return summarize_advisory_page(item.content);
}

std::string engineering_blog_route(const ItemForSummary& item, const SummaryOptions& options) {
  return generic_summary_of(item, clean_engineering_blog_text(item.content, item.title), options);
}

std::string cjk_portal_route(const ItemForSummary& item, const SummaryOptions& options) {
  return summarize_portal_article(item.title, clean_portal_article(item.content, item.title),
                                  options);
}

std::string vendor_news_route(const ItemForSummary& item, const SummaryOptions& options) {
  return generic_summary_of(item, strip_tag_manager_noise(item.content), options);
}

// The site cleaners, one row per site. A pre-cleaning site without a row
// would leave the content as it is; a route-chain site without a row would
// take the generic route.
constexpr std::array<PreCleanerRow, 2> kPreCleaners = {{
    {SummarySite::NewsSite, &clean_news_site_item},
    {SummarySite::LabBlog, &clean_lab_blog_item},
}};
constexpr std::array<RouteRow, 8> kSiteRoutes = {{
    {SummarySite::ThreatResearch, &threat_research_route},
    {SummarySite::SecurityVendor, &security_vendor_route},
    {SummarySite::ResearchBlog, &research_blog_route},
    {SummarySite::DetectionContent, &detection_content_route},
    {SummarySite::GovernmentAdvisory, &government_advisory_route},
    {SummarySite::EngineeringBlog, &engineering_blog_route},
    {SummarySite::CjkPortal, &cjk_portal_route},
    {SummarySite::VendorNews, &vendor_news_route},
}};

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
