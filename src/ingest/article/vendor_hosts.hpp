#pragma once
// Recognising the pages of the security vendor and of its research blog,
// whose articles get a dedicated text extraction.

#include <optional>
#include <string_view>

#include "common/url/url.hpp"
#include "ingest/fetch/ingest_settings.hpp"

namespace zelvo::ingest {

// True when `url` has a host that ends with `vendor_domain`: a plain suffix
// test, so the domain itself, its subdomains and any host that merely ends
// with the same characters all count.
bool is_vendor_blog_host(const Url& url,
                         std::string_view vendor_domain = ingest_hosts().vendor_domain);

// True when `host` is given and is `research_host` or one of its subdomains.
bool is_vendor_research_host(std::optional<std::string_view> host,
                             std::string_view research_host = ingest_hosts().vendor_research_host);

}  // namespace zelvo::ingest
