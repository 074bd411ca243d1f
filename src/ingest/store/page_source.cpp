/*
 * Derives an item's source label and its site root address from the item URL, falling back to
 * `no_host` when the parsed URL has no named host.
 */
#include "ingest/store/page_source.hpp"

#include "common/url/url.hpp"

namespace zelvo::ingest {
namespace {

// The URL's host, or nothing when it has none or an empty one ("file:///x").
std::optional<std::string_view> named_host(const Url& url) {
  const auto host = url.host();
  if (!host || host->empty()) return std::nullopt;
  return host;
}

}  // namespace

std::string page_source(const std::optional<std::string>& given, std::string_view item_url,
                        std::string_view no_host) {
  // A given label wins even when it is empty.
  if (given) return *given;
  const auto url = Url::parse(item_url);
  const auto host = url ? named_host(*url) : std::nullopt;
  return std::string(host.value_or(no_host));
}

std::string site_root_url(std::string_view item_url, std::string_view no_host) {
  const auto url = Url::parse(item_url);
  // An unparsable URL is returned unchanged.
  if (!url) return std::string(item_url);
  const auto host = named_host(*url).value_or(no_host);
  std::string root(url->scheme());
  root += "://";
  root += host;
  root += '/';
  return root;
}

}  // namespace zelvo::ingest
