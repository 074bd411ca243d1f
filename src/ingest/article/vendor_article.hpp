#pragma once
// The text choice for articles of the vendor's research blog, whose ordinary
// text is often empty or the page's script configuration and whose articles
// carry a marked summary section.

#include <string>
#include <string_view>

#include "common/http/http_client.hpp"
#include "common/url/url.hpp"
#include "ingest/fetch/ingest_settings.hpp"

namespace zelvo::ingest {

// The text to store for the article at `url`, given its page HTML (possibly
// empty) and the text already extracted from it. Only pages on
// `research_host` or its subdomains are treated; any other text comes back
// unchanged.
//
// A usable text is replaced by the page's key section, else by the key
// section of its AMP page, else kept. A blank text or one that is script
// noise is replaced by the AMP page's key section or main text, else by the
// page's key section or main text, else kept. AMP pages are fetched through
// `client` only when needed. Never throws for a failed fetch.
std::string extract_article(std::string text, const http::Client& client, const Url& url,
                            std::string_view page_html,
                            std::string_view research_host = ingest_hosts().vendor_research_host);

}  // namespace zelvo::ingest
