#pragma once
// The source columns of an item stored under its own address (a single page,
// a PDF report): the label the analyst gave, else the site's host, and the
// site's root address.

#include <optional>
#include <string>
#include <string_view>

namespace zelvo::ingest {

// `given` when present (even when empty); else the host of `item_url` as the
// URL parser writes it ("www.example.org", "192.0.2.1", "[::1]"); else
// `no_host` (the URL does not parse or has no host).
std::string page_source(const std::optional<std::string>& given, std::string_view item_url,
                        std::string_view no_host);

// The scheme, "://", the host (`no_host` when there is none) and "/" of
// `item_url`, without user information, port, path, query or fragment; the
// text of `item_url` itself when it does not parse.
std::string site_root_url(std::string_view item_url, std::string_view no_host);

}  // namespace zelvo::ingest
