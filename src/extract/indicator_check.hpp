#pragma once
// The one value check of indicators, made before an indicator row is stored
// from STIX bundles, IOC files and list lines or rule texts. Values found in
// free text (feed and page text, PDF reports, tweets) are held to its
// characters and length cap without a call (text_iocs.cpp).
//
// A value is refused when it is not UTF-8 text; when it holds a control
// character (C0 with NUL, DEL, C1), a bidirectional control or mark, a format
// character (zero-width space and joiners, soft hyphen, byte-order mark, tag
// characters), a line or paragraph separator or a space other than the ASCII
// blank; when it is longer than its type allows (a domain name 253 bytes and
// an e-mail address 254, both counted on the ASCII form of the domain that
// DNS sees; any other value 8 KiB); or when a typed value has not its type's
// shape: "ip" an IPv4 dotted quad (optionally "/0"-"/32") or an IPv6 address
// (optionally "/0"-"/128"), "md5", "sha1", "sha256" exactly 32, 40 or 64
// hexadecimal digits, "cve" "CVE-" (any case), four digits, "-" and four or
// more digits, "domain" letters, digits, non-ASCII characters, "-", "_", "*"
// and dots, with no empty label (one final dot is allowed) and, when it holds
// non-ASCII characters, an IDNA form whose labels are the same (a full-width
// or ideographic dot, which IDNA would read as a label break, is refused),
// "url" a URL of any scheme (ldap, tcp, smb, ws and the like as well as http)
// without a blank, not javascript:, vbscript: or data:, naming a host that
// passes the domain check (or an address) wherever its scheme needs one (a
// file URL's host may be empty or localhost: "file:///C:/x.exe").
//
// Values of printable ASCII, nearly all of them, are checked without decoding
// a single character.
//
//   if (auto why = indicator_refusal("ip", value)) skips.report(...);

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::extract {

// The byte caps of stored values.
inline constexpr std::size_t kMaxDomainBytes = 253;
inline constexpr std::size_t kMaxEmailBytes = 254;
inline constexpr std::size_t kMaxIndicatorBytes = 8 * 1024;

// Why `value` may not be stored as an indicator of `type` ("control
// character", "format character", "longer than 253 bytes", "not a valid ip",
// ...), or nothing when it may.
std::optional<std::string> indicator_refusal(std::string_view type, std::string_view value);

// The byte offset of the first character of `text` that no indicator value
// may hold (a byte that is not part of valid UTF-8 included), or
// text.size() when there is none. A link found in free text ends there.
std::size_t first_refused_character(std::string_view text);

// The line that reports a refused value: "skipped <type> value <value>:
// <reason>", the value console-safe and cut to 80 bytes.
std::string refused_indicator_line(std::string_view type, std::string_view value,
                                   std::string_view reason);

// The skip kind under which refused values are counted.
inline constexpr std::string_view kRefusedIndicatorKind = "refused indicator value";

}  // namespace zelvo::extract
