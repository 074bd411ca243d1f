#pragma once
// How summarize-one makes the summary of one stored item: the host of the
// item's address picks the way.
//
// 1. Pre-cleaning: for each pre-cleaning site whose host test passes (the
//    news site, then the lab blog; each on its own), that site's cleaner
//    rewrites the content.
// 2. Route: an address that is not a URL takes the generic route. Otherwise
//    the route chain is tried in this order, and the first site whose host
//    test passes decides: threat research, security vendor, research blog,
//    detection content, government advisory, engineering blog,
//    Chinese-language portal, vendor news. That site's own route makes the
//    summary; any other host (an address literal too) takes the generic
//    route, and so does a chain site whose cleaner has no row yet.
//
// The generic route is summarize_text over the item's title and content.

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
