/*
 * Brings feed lists and source metadata to one form. unique_feed_urls drops exact repeats, and
 * normalize_source_meta re-keys each entry through source_host_key and rewrites a present
 * confidence word through normalize_confidence.
 */
#include "common/config/source_normalization.hpp"

#include <unordered_set>

#include "common/text/ascii.hpp"
#include "common/text/text.hpp"

namespace zelvo::config {

std::vector<std::string> unique_feed_urls(const std::vector<std::string>& urls) {
  std::vector<std::string> out;
  // The set holds views into the strings of urls, which outlive the loop, so checking a URL copies
  // nothing.
  std::unordered_set<std::string_view> seen;
  for (const std::string& url : urls) {
    if (seen.insert(url).second) out.push_back(url);
  }
  return out;
}

std::string source_host_key(std::string_view host) {
  std::string key = ascii::to_lower(text::trim(host));
  constexpr std::string_view kPrefix = "www.";
  std::size_t start = 0;
  while (key.compare(start, kPrefix.size(), kPrefix) == 0) start += kPrefix.size();
  return key.substr(start);
}

std::string normalize_confidence(std::string_view word) {
  const std::string lowered = ascii::to_lower(text::trim(word));
  if (lowered == "hi" || lowered == "high") return "High";
  if (lowered == "lo" || lowered == "low") return "Low";
  return "Medium";
}

SourceMetaMap normalize_source_meta(const SourceMetaMap& meta) {
  SourceMetaMap out;
  for (const auto& [host, entry] : meta) {
    SourceMeta normalized = entry;
    if (normalized.confidence) normalized.confidence = normalize_confidence(*normalized.confidence);
    // insert_or_assign lets an entry reached later in the map's order replace an earlier one whose
    // host gives the same key.
    out.insert_or_assign(source_host_key(host), std::move(normalized));
  }
  return out;
}

}  // namespace zelvo::config
