/*
 * Host tests for the vendor's pages: a bare suffix match for the blog, and a label-aware match for
 * the research host.
 */
#include "ingest/article/vendor_hosts.hpp"

namespace zelvo::ingest {

bool is_vendor_blog_host(const Url& url, std::string_view vendor_domain) {
  const auto host = url.host();
  return host && host->ends_with(vendor_domain);
}

bool is_vendor_research_host(std::optional<std::string_view> host, std::string_view research_host) {
  if (!host) return false;
  if (*host == research_host) return true;
  // A dot must come before the suffix: for "r.io", "a.r.io" matches and "ar.io" does not.
  return host->size() > research_host.size() && host->ends_with(research_host) &&
         (*host)[host->size() - research_host.size() - 1] == '.';
}

}  // namespace zelvo::ingest
