#pragma once
// How summarize-one makes the summary of one stored item: the host of the
// item's address picks the way.
//
// 1. Pre-cleaning: for each pre-cleaning site whose host test passes (the
//    news site, then the lab blog; each on its own), that site's cleaner
//    rewrites the content (clean_news_page, clean_lab_blog_text).
// 2. Route: an address that is not a URL takes the generic route. Otherwise
//    the route chain is tried in this order, and the first site whose host
//    test passes decides:
//    - threat research: the key points of a non-blank content
//      (extract_research_key_points), else the generic summary; empty when
//      that reads as page script (is_script_noise_summary);
//    - security vendor: the page from the first occurrence of the title as
//      stored, else from the first "<h1", else "page-title", else "<main"
//      (ASCII letters without case), else whole; its report extract
//      (clean_vendor_report_html) cut to 9000 bytes, summarised;
//    - research blog, detection content, engineering blog, vendor news: the
//      generic summary of the site cleaner's text (clean_research_blog_html,
//      clean_detection_content_page, clean_engineering_blog_text,
//      strip_tag_manager_noise);
//    - government advisory: summarize_advisory_page of the content;
//    - Chinese-language portal: summarize_portal_article of the cleaned
//      article (clean_portal_article).
//    Any other host (an address literal too) takes the generic route.
//
// The generic route is summarize_text over the item's title and content; a
// generic summary of a cleaner's text uses the item's title too.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "summarize/summarize_text.hpp"

namespace zelvo::summarize {

// The three texts of one item as summarize-one reads them (NULL as empty).
struct ItemForSummary {
  std::string title{};
  std::string item_url{};
  std::string content{};
};

// The known sites, by kind.
enum class SummarySite {
  NewsSite,
  LabBlog,
  ThreatResearch,
  SecurityVendor,
  ResearchBlog,
  DetectionContent,
  GovernmentAdvisory,
  EngineeringBlog,
  CjkPortal,
  VendorNews,
};

// The pre-cleaning sites whose host test passes for `item_url`, in the order
// their cleaners run.
std::vector<SummarySite> pre_clean_sites(std::string_view item_url);

// The site of the route chain that decides the route for `item_url`, or
// nothing when the generic route applies by host.
std::optional<SummarySite> route_site(std::string_view item_url);

// The summary of `item`, pre-cleaned and routed as above. Possibly empty.
// Pure; never fails.
std::string summarize_item(const ItemForSummary& item, const SummaryOptions& options);

}  // namespace zelvo::summarize
