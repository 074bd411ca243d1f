#include "summarize/site_hosts.hpp"

#include "common/text/ascii.hpp"
#include "summarize/summary_settings.hpp"

namespace zelvo::summarize {
namespace {

constexpr std::string_view kWwwLabel = "www.";

bool equals_host(HostView host, std::string_view name) {
  return host && ascii::iequals(*host, name);
}

bool equals_bare_or_www(HostView host, std::string_view domain) {
  return host && (ascii::iequals(*host, domain) ||
                  (ascii::istarts_with(*host, kWwwLabel) &&
                   ascii::iequals(host->substr(kWwwLabel.size()), domain)));
}

// Only a whole trailing label run counts. With a 10-byte domain "vendor.com", the host
// "a.vendor.com" (12 bytes) passes because byte 1 is '.'. The host "avendor.com" fails because
// byte 0 is 'a'.
bool within_domain(HostView host, std::string_view domain) {
  if (!host) return false;
  if (ascii::iequals(*host, domain)) return true;
  // Requiring a strictly longer host guarantees that the byte before the suffix exists before it
  // is read.
  return host->size() > domain.size() && (*host)[host->size() - domain.size() - 1] == '.' &&
         ascii::iends_with(*host, domain);
}

}  // namespace

bool is_news_site_host(HostView domain) { return equals_host(domain, settings::kNewsSiteHost); }

bool is_lab_blog_host(HostView domain) { return equals_host(domain, settings::kLabBlogHost); }

bool is_threat_research_host(HostView domain) {
  return equals_host(domain, settings::kThreatResearchHost);
}

bool is_research_blog_host(HostView domain) {
  return equals_host(domain, settings::kResearchBlogHost);
}

bool is_detection_content_host(HostView domain) {
  return equals_host(domain, settings::kDetectionContentHost);
}

bool is_engineering_blog_host(HostView domain) {
  return equals_host(domain, settings::kEngineeringBlogHost);
}

bool is_security_vendor_host(HostView host) {
  return within_domain(host, settings::kSecurityVendorDomain);
}

bool is_government_advisory_host(HostView domain) {
  return equals_bare_or_www(domain, settings::kGovernmentAdvisoryDomain);
}

bool is_cjk_portal_host(HostView domain) {
  return equals_bare_or_www(domain, settings::kCjkPortalDomain);
}

bool is_vendor_news_host(HostView domain) {
  return equals_bare_or_www(domain, settings::kVendorNewsDomain);
}

}  // namespace zelvo::summarize
