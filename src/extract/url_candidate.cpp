#include "extract/url_candidate.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "common/text/ascii.hpp"
#include "common/text/text.hpp"
#include "common/url/url.hpp"
#include "extract/extract_settings.hpp"

namespace zelvo::extract {

namespace {

constexpr std::string_view kClingingPunctuation = "\"'),.>]";

constexpr std::array<std::string_view, 8> kAssetFolders = {
    "/wp-content/", "/wp-includes/", "/themes/", "/assets/",
    "/static/",     "/images/",      "/img/",    "/fonts/",
};

constexpr std::array<std::string_view, 13> kAssetExtensions = {
    ".css",  ".js",   ".jpg",   ".jpeg", ".png", ".gif", ".svg",
    ".webp", ".woff", ".woff2", ".ttf",  ".ico", ".map",
};

// The host equals a noise host or lies below one ("cdn.schema.org"); a host
// that merely ends with the same letters ("myschema.org") does not.
bool is_noise_host(std::string_view host) {
  return std::any_of(kNoiseHosts.begin(), kNoiseHosts.end(), [host](std::string_view noise) {
    if (ascii::iequals(host, noise)) return true;
    return host.size() > noise.size() && ascii::iends_with(host, noise) &&
           host[host.size() - noise.size() - 1] == '.';
  });
}

bool is_local_host(std::string_view host) {
  return ascii::iequals(host, "localhost") || host == "127.0.0.1";
}

bool is_asset_path(std::string_view path) {
  const std::string lower = ascii::to_lower(path);
  const auto in_path = [&lower](std::string_view folder) {
    return lower.find(folder) != std::string::npos;
  };
  const auto at_end = [&lower](std::string_view ext) { return lower.ends_with(ext); };
  return std::any_of(kAssetFolders.begin(), kAssetFolders.end(), in_path) ||
         std::any_of(kAssetExtensions.begin(), kAssetExtensions.end(), at_end);
}

}  // namespace

std::string_view trim_url_candidate(std::string_view match) {
  match = text::trim(match);
  const std::size_t first = match.find_first_not_of(kClingingPunctuation);
  if (first == std::string_view::npos) return {};
  const std::size_t last = match.find_last_not_of(kClingingPunctuation);
  return match.substr(first, last - first + 1);
}

bool is_indicator_url(std::string_view value) {
  const std::optional<Url> url = Url::parse(value);
  if (!url) return true;
  const std::string_view host = url->hostname();
  if (is_local_host(host) || is_noise_host(host)) return false;
  const std::string_view path = url->pathname();
  if (path.empty() || path == "/") return false;
  return !is_asset_path(path);
}

}  // namespace zelvo::extract
