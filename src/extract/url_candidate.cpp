#include "extract/url_candidate.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "common/text/ascii.hpp"
#include "common/text/text.hpp"
#include "common/url/url.hpp"
#include "extract/detail/plain_link.hpp"
#include "extract/extract_settings.hpp"

namespace zelvo::extract {

namespace {

constexpr std::string_view kClingingPunctuation = "\"'),.>]";

// Folder names whose "/name/" in a path marks a site asset.
constexpr std::array<std::string_view, 8> kAssetFolders = {
    "wp-content", "wp-includes", "themes", "assets", "static", "images", "img", "fonts",
};

// Shorter segments, among them the empty ones of "//", are passed over at once.
constexpr std::size_t kShortestAssetFolder =
    std::min_element(kAssetFolders.begin(), kAssetFolders.end(),
                     [](std::string_view a, std::string_view b) { return a.size() < b.size(); })
        ->size();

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

// Whether the path, compared without regard to ASCII case, holds "/name/"
// for an asset folder name. One walk over the segments between slashes, so a
// path full of slashes costs no more than any other.
bool has_asset_folder(std::string_view path) {
  std::size_t slash = path.find('/');
  while (slash != std::string_view::npos) {
    const std::size_t next = path.find('/', slash + 1);
    if (next == std::string_view::npos) return false;
    const std::string_view segment = path.substr(slash + 1, next - slash - 1);
    if (segment.size() >= kShortestAssetFolder &&
        std::any_of(kAssetFolders.begin(), kAssetFolders.end(), [segment](std::string_view folder) {
          return ascii::iequals(segment, folder);
        })) {
      return true;
    }
    slash = next;
  }
  return false;
}

bool is_asset_path(std::string_view path) {
  const auto at_end = [path](std::string_view ext) { return ascii::iends_with(path, ext); };
  return has_asset_folder(path) ||
         std::any_of(kAssetExtensions.begin(), kAssetExtensions.end(), at_end);
}

bool is_indicator_link(std::string_view host, std::string_view path) {
  if (is_local_host(host) || is_noise_host(host)) return false;
  if (path.empty() || path == "/") return false;
  return !is_asset_path(path);
}

// A bare scheme has no host, and a URL of these schemes without one does not
// parse.
bool is_bare_scheme(std::string_view value) { return value == "http://" || value == "https://"; }

}  // namespace

std::string_view trim_url_candidate(std::string_view match) {
  match = text::trim(match);
  const std::size_t first = match.find_first_not_of(kClingingPunctuation);
  if (first == std::string_view::npos) return {};
  const std::size_t last = match.find_last_not_of(kClingingPunctuation);
  return match.substr(first, last - first + 1);
}

bool is_indicator_url(std::string_view value) {
  if (is_bare_scheme(value)) return true;  // kept unparsed, as every unparsable link
  // The host and path tests ignore ASCII case, so the plain form's host and
  // path as written decide as the parser's would.
  if (const std::optional<detail::PlainLinkParts> plain = detail::plain_link_parts(value)) {
    return is_indicator_link(plain->host, plain->path);
  }
  const std::optional<Url> url = Url::parse(value);
  if (!url) return true;
  return is_indicator_link(url->hostname(), url->pathname());
}

}  // namespace zelvo::extract
