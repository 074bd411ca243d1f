/*
 * Tries three AMP addresses derived from an article URL, in order, and keeps the first body that
 * carries an AMP marker or is large enough. fetch_body turns every failure (an unparsable URL, a
 * status outside 200-299, an http::Error) into nothing, so the loop moves on to the next
 * candidate.
 */
#include "ingest/fetch/amp_fetch.hpp"

#include <array>

#include "common/url/url.hpp"

namespace zelvo::ingest {
namespace {

constexpr std::array<std::string_view, 3> kAmpSuffixes{"/amp/", "?amp", "?output=amp"};
// Bodies above this many bytes count as AMP even without a marker.
constexpr std::size_t kMarkerlessMinimumBytes = 5000;

std::optional<std::string> fetch_body(const http::Client& client, const std::string& candidate) {
  const auto url = Url::parse(candidate);
  if (!url) return std::nullopt;
  try {
    const http::Response response = client.get(url->href());
    if (!response.is_success()) return std::nullopt;
    return response.text();
  } catch (const http::Error&) {
    return std::nullopt;
  }
}

}  // namespace

std::vector<std::string> amp_candidates(std::string_view url) {
  const auto end = url.find_last_not_of('/');
  // A URL that is empty or made only of "/" characters leaves an empty base, so each candidate is
  // a bare suffix.
  const std::string_view base = end == std::string_view::npos ? "" : url.substr(0, end + 1);
  std::vector<std::string> candidates;
  for (const auto suffix : kAmpSuffixes) candidates.push_back(std::string(base) += suffix);
  return candidates;
}

bool looks_like_amp_page(std::string_view body) {
  return body.find("<html amp") != std::string_view::npos ||
         body.find("<amp-") != std::string_view::npos || body.size() > kMarkerlessMinimumBytes;
}

std::optional<std::string> fetch_article_with_amp_fallback(const http::Client& client,
                                                           std::string_view url) {
  for (const auto& candidate : amp_candidates(url)) {
    auto body = fetch_body(client, candidate);
    if (body && looks_like_amp_page(*body)) return body;
  }
  return std::nullopt;
}

}  // namespace zelvo::ingest
