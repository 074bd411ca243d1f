/*
 * Finds the source metadata for an item by host key, with at most one fallback to the key's last
 * two labels, and turns the metadata's confidence into a word.
 */
#include "ingest/store/source_lookup.hpp"

#include <algorithm>

#include "common/config/source_normalization.hpp"
#include "common/url/url.hpp"

namespace zelvo::ingest {
namespace {

std::optional<std::string> host_of(std::string_view url_text) {
  const auto url = Url::parse(url_text);
  if (!url) return std::nullopt;
  const auto host = url->host();
  // A host that is missing or empty counts as none, so the caller moves on to the next URL.
  if (!host || host->empty()) return std::nullopt;
  return std::string(*host);
}

// "example.org" of "a.news.example.org".
std::string_view last_two_labels(std::string_view host_key) {
  // find_source_meta calls this only for keys with at least two dots, so both searches find one:
  // for "a.news.example.org" the second dot from the end precedes "example.org".
  const auto last_dot = host_key.rfind('.');
  const auto second_dot = host_key.rfind('.', last_dot - 1);
  return host_key.substr(second_dot + 1);
}

}  // namespace

std::string item_host_key(std::string_view source_url, std::string_view item_url) {
  // The feed URL's host is preferred, so every item of one feed shares its metadata when that URL
  // has a host.
  auto host = host_of(source_url);
  if (!host) host = host_of(item_url);
  // With no host in either URL the key is "", and a lookup only finds something if the map holds
  // that key.
  return host ? config::source_host_key(*host) : std::string();
}

const config::SourceMeta* find_source_meta(const config::SourceMetaMap& meta,
                                           std::string_view host_key) {
  const auto lookup = [&](std::string_view key) -> const config::SourceMeta* {
    const auto found = meta.find(std::string(key));
    return found == meta.end() ? nullptr : &found->second;
  };
  if (const auto* exact = lookup(host_key)) return exact;
  // A key with fewer than two dots, such as "example.org", has no shorter two-label form to try.
  if (std::count(host_key.begin(), host_key.end(), '.') < 2) return nullptr;
  return lookup(last_two_labels(host_key));
}

std::string confidence_word(const config::SourceMeta* meta) {
  // Missing metadata and a missing confidence both default to "Medium".
  if (!meta || !meta->confidence) return "Medium";
  return config::normalize_confidence(*meta->confidence);
}

}  // namespace zelvo::ingest
