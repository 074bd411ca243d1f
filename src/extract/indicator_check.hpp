#pragma once
// The one value check of indicators, made before any indicator row is
// stored, whatever road the value came by (feed and page text, PDF reports,
// tweets, STIX bundles, IOC files and list lines, rule texts).
//
// A value is refused when it is not UTF-8 text; when it holds a control
// character (C0 with NUL, DEL, C1) or a bidirectional control; when it is
// longer than its type allows (a domain name 253 bytes, an e-mail address
// 254, any other value 8 KiB); or when a typed value has not its type's
// shape: "ip" an IPv4 dotted quad (optionally "/prefix") or an IPv6 address,
// "md5", "sha1", "sha256" exactly 32, 40 or 64 hexadecimal digits, "cve"
// "CVE-" (any case), four digits, "-" and four or more digits, "domain"
// letters, digits, non-ASCII characters, "-", "_", "*" and dots.
//
//   if (auto why = indicator_refusal("ip", value)) skips.report(...);

#include <optional>
#include <string>
#include <string_view>

namespace zelvo::extract {

// The byte caps of stored values.
inline constexpr std::size_t kMaxDomainBytes = 253;
inline constexpr std::size_t kMaxEmailBytes = 254;
inline constexpr std::size_t kMaxIndicatorBytes = 8 * 1024;

// Why `value` may not be stored as an indicator of `type` ("control
// character", "longer than 253 bytes", "not an ip value", ...), or nothing
// when it may.
std::optional<std::string> indicator_refusal(std::string_view type, std::string_view value);

// The line that reports a refused value: "skipped <type> value <value>:
// <reason>", the value console-safe and cut to 80 bytes.
std::string refused_indicator_line(std::string_view type, std::string_view value,
                                   std::string_view reason);

// The skip kind under which refused values are counted.
inline constexpr std::string_view kRefusedIndicatorKind = "refused indicator value";

}  // namespace zelvo::extract
