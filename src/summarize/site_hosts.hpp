#pragma once
// The host tests that tell which known site an item's address belongs to.
//
// Each test takes one view of the host of the item's URL, as the WHATWG URL
// parser gives it: the domain (absent for an address literal or a URL without
// a host) or, for the security vendor, the host text (present for any host).
// A test is false for an absent host and otherwise compares ASCII letters
// without case; the host names are the settings in summary_settings.hpp.

#include <optional>
#include <string_view>

namespace zelvo::summarize {

using HostView = std::optional<std::string_view>;

// Domain equal to the site's host.
bool is_news_site_host(HostView domain);
bool is_lab_blog_host(HostView domain);
bool is_threat_research_host(HostView domain);
bool is_research_blog_host(HostView domain);
bool is_detection_content_host(HostView domain);
bool is_engineering_blog_host(HostView domain);

// Host text equal to the vendor's domain or ending in "." and that domain.
bool is_security_vendor_host(HostView host);

// Domain equal to the site's domain, bare or with the label "www" in front.
bool is_government_advisory_host(HostView domain);
bool is_cjk_portal_host(HostView domain);
bool is_vendor_news_host(HostView domain);

}  // namespace zelvo::summarize
