#pragma once
// Fixed settings of the extraction library.

#include <array>
#include <cstddef>
#include <string_view>

namespace zelvo::extract {

// Hosts whose links are page furniture rather than indicators: a
// structured-data vocabulary site, a tag manager, a page-performance beacon, a
// comment embed, and the two documentation hosts of one platform vendor. A
// link is dropped when its host is one of these or a subdomain of one.
inline constexpr std::array<std::string_view, 6> kNoiseHosts = {
    "schema.org", "googletagmanager.com", "cloudflareinsights.com",
    "disqus.com", "docs.microsoft.com",   "learn.microsoft.com",
};

// An artifact is a rule or playbook text; a file far larger is no artifact
// (and would be held in memory whole).
inline constexpr std::size_t kArtifactFileLimit = std::size_t{16} << 20;

}  // namespace zelvo::extract
