#pragma once
// The outside sites whose items summarize-one treats in their own way: one
// host setting per kind of site, and the site's own names, addresses and
// product words that its cleaner looks for. Host names are compared with
// ASCII letters taken without case.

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

// The security vendor's own words in its report pages: the company name and
// the name of its threat-research unit, each one lower-case word, and the
// path of the site's page-targeting script, whose lines are page furniture.
inline constexpr std::string_view kSecurityVendorCompanyWord = "fortinet";
inline constexpr std::string_view kSecurityVendorResearchWord = "fortiguard";
inline constexpr std::string_view kSecurityVendorDesignPath = "/etc/designs/fortinet/adb-target";

// The research group of the vulnerability-research blog: two lower-case words.
inline constexpr std::string_view kResearchBlogTeamName = "project zero";

// The government agency's short name, in lower case.
inline constexpr std::string_view kGovernmentAgencyShortName = "cisa";

// The Chinese-language portal's name as it stands in its page furniture: one
// run of Latin letters, letter case as written there.
inline constexpr std::string_view kCjkPortalName = "FreeBuf";

// The vendor news blog's tagline, its own name and its research menu line
// (the vendor's name and the menu words), each matched as a literal text
// without regard to letter case.
inline constexpr std::string_view kVendorNewsTagline =
    "Award-winning news, views, and insight from the ESET security community";
inline constexpr std::string_view kVendorNewsSiteName = "WeLiveSecurity";
inline constexpr std::string_view kVendorNewsResearchMenu =
    "ESET Research Blogposts Podcasts White papers Threat reports";

// The detection-content vendor's page code: the theme-template assignment of
// its site, and the opening of its structured-data blocks.
inline constexpr std::string_view kDetectionContentTemplateUrl =
    "templateUrl = 'https://socprime.com/wp-content/themes/socprime'";
inline constexpr std::string_view kDetectionContentStructuredData =
    R"({"@context":"https://schema.org")";
// The detection-content vendor's menu entries that carry its own names: its
// rule marketplace, one of its products and the why-vendor entry.
inline constexpr std::string_view kDetectionContentMarketplace = "threat detection marketplace";
inline constexpr std::string_view kDetectionContentProduct = "uncoder ai";
inline constexpr std::string_view kDetectionContentWhyVendor = "why soc prime";

}  // namespace zelvo::summarize::settings
