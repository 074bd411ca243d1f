#pragma once
// The outside sites whose items summarize-one treats in their own way, one
// host setting per kind of site. Host names are compared with ASCII letters
// taken without case.

#include <string_view>

namespace zelvo::summarize::settings {

// A cyber-security news site (its item pages are pre-cleaned).
inline constexpr std::string_view kNewsSiteHost = "thehackernews.com";
// A security vendor's research-lab blog (its item pages are pre-cleaned).
inline constexpr std::string_view kLabBlogHost = "securelist.com";
// A security vendor's threat-research site, a subdomain of the vendor.
inline constexpr std::string_view kThreatResearchHost = "unit42.paloaltonetworks.com";
// A security vendor's main site, by its registrable domain: the domain and
// every subdomain of it.
inline constexpr std::string_view kSecurityVendorDomain = "fortinet.com";
// A security vendor's vulnerability-research blog.
inline constexpr std::string_view kResearchBlogHost = "googleprojectzero.blogspot.com";
// A detection-content vendor's site.
inline constexpr std::string_view kDetectionContentHost = "socprime.com";
// A government cyber-security agency's site: the domain bare or with "www.".
inline constexpr std::string_view kGovernmentAdvisoryDomain = "cisa.gov";
// An infrastructure vendor's engineering blog.
inline constexpr std::string_view kEngineeringBlogHost = "blog.cloudflare.com";
// A Chinese-language security news portal: the domain bare or with "www.".
inline constexpr std::string_view kCjkPortalDomain = "freebuf.com";
// A security vendor's news blog: the domain bare or with "www.".
inline constexpr std::string_view kVendorNewsDomain = "welivesecurity.com";

}  // namespace zelvo::summarize::settings
