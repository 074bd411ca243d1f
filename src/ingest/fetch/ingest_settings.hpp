#pragma once
// The outside sites whose articles ingestion treats in a special way. The
// constants are the shipped values; `ingest_hosts()` is what the code reads.

#include <string>
#include <string_view>

namespace zelvo::ingest {

// A cybersecurity news site whose article pages keep the body in an element
// of class td-post-content.
inline constexpr std::string_view THEMED_NEWS_HOST = "cybersecuritynews.com";
// The registrable domain of a security vendor, and the host of its threat
// research blog (a subdomain of it).
inline constexpr std::string_view VENDOR_DOMAIN = "paloaltonetworks.com";
inline constexpr std::string_view VENDOR_RESEARCH_HOST = "unit42.paloaltonetworks.com";
// The registrable domain (two labels) of a technology-news site that answers
// bursts of article requests with HTTP 429 or 503.
inline constexpr std::string_view RATE_LIMITED_NEWS_HOST = "bleepingcomputer.com";
// A security-news magazine: the end of its hosts and its display name, the
// source of its feeds that carry no title.
inline constexpr std::string_view MAGAZINE_HOST_SUFFIX = "infosecurity-magazine.com";
inline constexpr std::string_view MAGAZINE_SOURCE_NAME = "Infosecurity Magazine";

struct IngestHosts {
  std::string themed_news_host;
  std::string vendor_domain;
  std::string vendor_research_host;
  std::string rate_limited_news_host;
  std::string magazine_host_suffix;
  std::string magazine_source_name;
};

// `value`, or the installed setting override's value for `name` (see
// common/core/setting_override.hpp): how each collector's settings let the
// programs' test variants point it at local servers.
std::string overridable_setting(std::string_view name, std::string_view value);

// The settings in force: the constants above, each replaceable by a setting
// override under the constant's name (RATE_LIMITED_NEWS_HOST, ...), so
// end-to-end tests can map a site to a local server. Read once, on first use.
const IngestHosts& ingest_hosts();

}  // namespace zelvo::ingest
