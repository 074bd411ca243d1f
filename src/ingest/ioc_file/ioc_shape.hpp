#pragma once
// The shape rules of the IOC-file import: which indicator type a bare value
// looks like, and the stored form of a value of a type.

#include <optional>
#include <string>
#include <string_view>

namespace zelvo::ingest {

// The type `text` (trimmed) looks like, the first rule that holds deciding:
// "cve" (starts with "CVE-" or "cve-"), "sha256", "sha1", "md5" (exactly 64,
// 40 or 32 hex digits), "url" (starts with "http://" or "https://"), "ip"
// (four dot-separated numbers of 1 to 3 digits, each at most 255), "domain"
// (holds "." and no blank, "/" or "@"), "email" (holds "@" and "."); else
// nothing.
std::optional<std::string_view> guess_ioc_type(std::string_view text);

// `value` trimmed, and ASCII lower-cased when `type` is exactly "md5",
// "sha1", "sha256", "domain" or "email".
std::string normalize_ioc_value(std::string_view type, std::string_view value);

// The eight indicator type names and "other".
bool is_ioc_file_type(std::string_view type);

}  // namespace zelvo::ingest
