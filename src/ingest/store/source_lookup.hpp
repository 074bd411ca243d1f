#pragma once
// The source metadata of a stored item: found by the host of the feed URL,
// else of the item URL.

#include <optional>
#include <string>
#include <string_view>

#include "common/config/config_files.hpp"

namespace zelvo::ingest {

// The host of `source_url`, else (when that does not parse or has no host) of
// `item_url`, as a source host key: ASCII lower case, without a leading
// "www.". The empty text when neither has a host.
std::string item_host_key(std::string_view source_url, std::string_view item_url);

// The metadata under `host_key`; when there is none and the key holds at
// least two dots, the metadata under its last two labels ("news.example.org"
// falls back to "example.org"). No further keys are tried.
const config::SourceMeta* find_source_meta(const config::SourceMetaMap& meta,
                                           std::string_view host_key);

// "High", "Medium" or "Low" from the metadata's confidence; "Medium" without
// metadata or confidence.
std::string confidence_word(const config::SourceMeta* meta);

}  // namespace zelvo::ingest
