#pragma once
// The observables named in a STIX indicator pattern that become indicators:
// IPv4 and IPv6 addresses, domain names, URLs, e-mail addresses and SHA-256,
// SHA-1 and MD5 file hashes compared with "=" to a single-quoted value, e.g.
//   [ipv4-addr:value = '203.0.113.7'] OR [file:hashes.'SHA-256' = 'ab12...']
// Inside the quotes "\'" stands for a quote and "\\" for a backslash.

#include <string>
#include <string_view>
#include <vector>

namespace zelvo::ingest::detail {

struct PatternObservable {
  std::string type;   // "ip", "domain", "url", "email", "sha256", "sha1" or "md5"
  std::string value;  // the quoted text unescaped (hashes of exactly 64, 40, 32 hex digits)
  friend bool operator==(const PatternObservable&, const PatternObservable&) = default;
};

// All observables of `pattern`: first every IPv4 address in order, then every
// IPv6 address, domain name, URL, e-mail address, SHA-256, SHA-1 and MD5 value. Nothing is
// validated or changed beyond the hash lengths.
std::vector<PatternObservable> pattern_observables(std::string_view pattern);

}  // namespace zelvo::ingest::detail
