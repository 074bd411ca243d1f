#pragma once
// Normalisation of the loaded feed list and source metadata: exact duplicate
// feed URLs removed, host keys and confidence words brought to one form.

#include <string>
#include <string_view>
#include <vector>

#include "common/config/config_files.hpp"

namespace zelvo::config {

// The URLs in first-occurrence order without exact (byte for byte) repeats.
std::vector<std::string> unique_feed_urls(const std::vector<std::string>& urls);

// The host with surrounding Unicode white space removed, ASCII letters
// lower-cased and every leading "www." removed. Nothing else changes.
std::string source_host_key(std::string_view host);

// "High" for hi/high, "Low" for lo/low, "Medium" for anything else (the empty
// text included), after trimming Unicode white space and ASCII lower-casing.
std::string normalize_confidence(std::string_view word);

// Keys through `source_host_key`, present confidence words through
// `normalize_confidence`; publisher and country unchanged. When two hosts give
// one key, the later one in key order wins.
SourceMetaMap normalize_source_meta(const SourceMetaMap& meta);

}  // namespace zelvo::config
