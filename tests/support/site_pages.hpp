#pragma once
// The fixture pages of the site cleaners (tests/data/summarize/), one per
// known site, with the site settings they quote filled in, and the host
// spellings by which each site is reached or not.
//
//   for (const auto& site : zelvo::testing::site_pages()) {
//     const std::string content = zelvo::testing::read_site_page(site);
//     ... site.url("www." + site.host) ...
//   }

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "summarize/summary_settings.hpp"
#include "support/test_data.hpp"

namespace zelvo::testing {

// How a site's host test compares the host of an item's address.
enum class HostRule {
  Exact,      // the host name itself
  BareOrWww,  // the domain, bare or with "www." in front
  AndBelow,   // the domain and every subdomain of it
};

struct SitePage {
  std::string name;  // the fixture file below tests/data/summarize/
  std::string host;
  HostRule rule;
  std::string title;

  // An item address on `host_spelling`.
  std::string url(std::string_view host_spelling) const {
    return "https://" + std::string(host_spelling) + "/2024/05/" + name + "/";
  }
  std::string url() const { return url(host); }
};

inline std::vector<SitePage> site_pages() {
  namespace settings = summarize::settings;
  return {
      {"news_site.txt", std::string(settings::kNewsSiteHost), HostRule::Exact,
       "Loader Hits Banks Across Europe"},
      {"lab_blog.txt", std::string(settings::kLabBlogHost), HostRule::Exact,
       "Firmware backdoor returns"},
      {"threat_research.txt", std::string(settings::kThreatResearchHost), HostRule::Exact,
       "Loader Campaign Targets Logistics Firms"},
      {"security_vendor.html", std::string(settings::kSecurityVendorDomain), HostRule::AndBelow,
       "Loader Targets Banks"},
      {"research_blog.html", std::string(settings::kResearchBlogHost), HostRule::Exact,
       "Exploiting a font parser bug"},
      {"detection_content.txt", std::string(settings::kDetectionContentHost), HostRule::Exact,
       "Loader Detection: Hunting the New Loader"},
      {"government_advisory.txt", std::string(settings::kGovernmentAdvisoryDomain),
       HostRule::BareOrWww, "Loader Campaign Targets Critical Infrastructure"},
      {"engineering_blog.txt", std::string(settings::kEngineeringBlogHost), HostRule::Exact,
       "How we cut cold starts in half"},
      {"cjk_portal.txt", std::string(settings::kCjkPortalDomain), HostRule::BareOrWww,
       "新型勒索软件攻击制造业"},
      {"vendor_news.txt", std::string(settings::kVendorNewsDomain), HostRule::BareOrWww,
       "Loader returns with a new trick"},
  };
}

// `host` with its ASCII letters in upper case.
inline std::string upper_case_host(std::string host) {
  for (char& c : host) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return host;
}

// Host spellings of `site` with whether its host test takes them.
inline std::vector<std::pair<std::string, bool>> host_spellings(const SitePage& site) {
  const std::string& host = site.host;
  switch (site.rule) {
    case HostRule::Exact:
      return {{host, true}, {upper_case_host(host), true}, {"www." + host, false}};
    case HostRule::BareOrWww:
      return {{host, true},
              {"www." + host, true},
              {upper_case_host("www." + host), true},
              {"news." + host, false}};
    case HostRule::AndBelow:
      return {{host, true},
              {upper_case_host("www." + host), true},
              {"a.b." + host, true},
              {"x" + host, false}};
  }
  return {};
}

// The fixture page of `site`, the site settings it quotes ("{{name}}")
// filled in.
inline std::string read_site_page(const SitePage& site) {
  namespace settings = summarize::settings;
  const std::pair<std::string_view, std::string_view> fills[] = {
      {"{{portal_name}}", settings::kCjkPortalName},
      {"{{vendor_news_tagline}}", settings::kVendorNewsTagline},
      {"{{vendor_news_site_name}}", settings::kVendorNewsSiteName},
      {"{{vendor_news_research_menu}}", settings::kVendorNewsResearchMenu},
      {"{{detection_template_url}}", settings::kDetectionContentTemplateUrl},
      {"{{detection_structured_data}}", settings::kDetectionContentStructuredData},
      {"{{detection_marketplace}}", settings::kDetectionContentMarketplace},
      {"{{detection_why_vendor}}", settings::kDetectionContentWhyVendor},
  };
  std::string page = read_test_data(std::string("summarize/") + site.name);
  for (const auto& [placeholder, value] : fills) {
    for (auto at = page.find(placeholder); at != std::string::npos;
         at = page.find(placeholder, at + value.size())) {
      page.replace(at, placeholder.size(), value);
    }
  }
  return page;
}

}  // namespace zelvo::testing
